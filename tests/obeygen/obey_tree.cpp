/*
 * Lays out small folder trees on disk and composes the text that tests compare with an obey file.
 * Reading back is binary too, so line ends count like any other byte. Names come in with '/'
 * between them and are turned here into the host's form or into backslashes. Outside Windows, an
 * open descriptor can also be redirected so that later writes through it fail.
 */
#include "obey_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/path_text.h"
#include "support/host.h"

namespace obeygen::test {

void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& paths) {
  std::filesystem::create_directories(root);
  for (const std::string& p : paths) {
    std::filesystem::path full = root / corvane::platform::PathFromUtf8(p);
    if (!p.empty() && p.back() == '/') {
      std::filesystem::create_directories(full);
      continue;
    }
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << "contents of " << p;
  }
}

// For "sys/bin/a.dll" the image part is "\sys\bin\a.dll" on every host, after four spaces.
std::string EntryLine(const std::string& rofsFolder, const std::string& relative) {
  std::string image = "\\" + relative;
  for (char& c : image) {
    if (c == '/') c = '\\';
  }
  return "file=" + rofsFolder + corvane::test::HostPath("/" + relative) + "    " + image;
}

std::string Utf8Path(const std::filesystem::path& path) { return corvane::test::Utf8(path.u8string()); }

std::string ObeyText(const std::vector<std::string>& lines) {
  std::string text = "rofsname=CG33.smg\r\nrofssize=0x40000000\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FillDiskUnder(const std::filesystem::path& file) {
#ifdef _WIN32
  static_cast<void>(file);
  return false;
#else
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Paths are compared as text, so file must be absolute and free of symbolic links, as the
    // kernel reports it.
    if (std::filesystem::read_symlink(entry.path(), ec) != file) continue;
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // dup2 keeps the descriptor number, so its holder writes on unaware and gets ENOSPC.
    bool swapped = full >= 0 && dup2(full, std::stoi(entry.path().filename().string())) >= 0;
    if (full >= 0) close(full);
    return swapped;
  }
  return false;
#endif
}

}  // namespace obeygen::test
