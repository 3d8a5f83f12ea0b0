#include "obey_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace obeygen::test {

void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& paths) {
  std::filesystem::create_directories(root);
  for (const std::string& p : paths) {
    std::filesystem::path full = root / p;
    if (!p.empty() && p.back() == '/') {
      std::filesystem::create_directories(full);
      continue;
    }
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << "contents of " << p;
  }
}

std::string EntryLine(const std::string& rofsFolder, const std::string& relative) {
  std::string image = "\\" + relative;
  for (char& c : image) {
    if (c == '/') c = '\\';
  }
  return "file=" + rofsFolder + "/" + relative + "    " + image;
}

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
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != file) continue;
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    bool swapped = full >= 0 && dup2(full, std::stoi(entry.path().filename().string())) >= 0;
    if (full >= 0) close(full);
    return swapped;
  }
  return false;
}

}  // namespace obeygen::test
