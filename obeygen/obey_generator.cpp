#include "obeygen/obey_generator.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "obeygen/file_beside.h"
#include "obeygen/obey_error.h"
#include "platform/path_text.h"

namespace obeygen {
namespace fs = std::filesystem;

namespace {

// Byte length of the UTF-8 character that starts at text[i]; 1 for a byte that
// starts no valid sequence.
std::size_t CharLength(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t len = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 1;
  if (i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

}  // namespace

std::size_t CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) ++count;
  return count;
}

std::string TrimSpaces(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string ImagePathOf(std::string_view hostPath, std::string_view rootPath) {
  std::size_t total = CharCount(hostPath);
  std::size_t cut = CharCount(rootPath);
  std::size_t skip = total > cut ? cut : total;
  std::size_t i = 0;
  for (; skip > 0; --skip) i += CharLength(hostPath, i);
  std::string image(hostPath.substr(i));
  // The image names its folders the way the image builder expects, on every host.
  for (char& c : image) {
    if (c == '/') c = '\\';
  }
  return image;
}

TObeyPaths ObeyPathsOf(const std::string& workFolder) {
  // path's operator/ adds a separator only where there is none, so a folder at the root
  // gives "/ROFS", not "//ROFS".
  using corvane::platform::Utf8Of;
  fs::path folder = corvane::platform::PathFromUtf8(workFolder);
  folder.make_preferred();  // one separator throughout on Windows; nothing changes on POSIX
  return {Utf8Of(folder / "ROFS"), Utf8Of(folder / "ROFS.obey"), Utf8Of(folder / "ROFS_bak.obey")};
}

void OpenObeyFile(TObeyGen& gen, const std::string& workFolder) {
  TObeyPaths paths = ObeyPathsOf(workFolder);
  // The new list takes the old one's name by a rename, so the old one needs no deleting:
  // when the new one cannot be made, the old one stays where it was.
  if (RegularFileAt(paths.obeyFile)) CopyFileBeside(paths.obeyFile, paths.backupFile);
  gen.file.Create(paths.obeyFile);
  gen.file.WriteLine(kRofsName);
  gen.file.WriteLine(kRofsSize);
}

std::size_t ListRofsTree(TObeyGen& gen, const std::string& workFolder) {
  std::error_code ec;
  fs::path rofs =
      fs::absolute(corvane::platform::PathFromUtf8(ObeyPathsOf(workFolder).rofsFolder), ec).lexically_normal();
  if (ec) ThrowError(ObeyPathsOf(workFolder).rofsFolder, ec);
  // The folder's own path, without a trailing separator.
  if (!rofs.has_filename() && rofs.has_relative_path()) rofs = rofs.parent_path();
  const std::string path = corvane::platform::Utf8Of(rofs);

  fs::file_status status = fs::status(rofs, ec);
  if (ec) ThrowError(path, ec);
  if (!fs::is_directory(status)) ThrowErrno(path, ENOTDIR);

  gen.RootPath = TrimSpaces(path);
  const std::size_t before = gen.listed;
  try {
    WalkFolder(gen, path);
  } catch (const ObeyError&) {
    // The ROFS folder's own listing failed part way: what was written stays, and the
    // press ends as if the tree ended there.
  }
  return gen.listed - before;
}

void CloseObeyFile(TObeyGen& gen) { gen.file.Close(); }

void WalkFolder(TObeyGen& gen, const std::string& folder) {
  for (const std::string& file : gen.lister.Files(folder)) WriteFileEntry(gen, file);
  for (const std::string& sub : gen.lister.SubFolders(folder)) {
    try {
      WalkFolder(gen, sub);
    } catch (const ObeyError&) {
      // Only that subfolder's part is lost; its siblings are still listed.
    }
  }
}

void WriteFileEntry(TObeyGen& gen, const std::string& hostPath) {
  std::string line = "file=";
  line += hostPath;
  line += "    ";
  line += ImagePathOf(hostPath, gen.RootPath);
  gen.file.WriteLine(line);
  ++gen.listed;
}

}  // namespace obeygen
