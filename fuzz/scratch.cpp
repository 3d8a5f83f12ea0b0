/*
 * Confines what a fuzz run writes to one folder and aborts the process when something else turns
 * up. The constructor records the names in the working directory, Write puts an input into the
 * folder, and Check compares the names again before it walks the folder's tree. Call Clear before
 * each input, or Check also meets the files of the one before.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace corvane::fuzz {
namespace fs = std::filesystem;
namespace {

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "\n==STRAY WRITE== %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

Scratch::Scratch() : home_(fs::current_path()), path_(home_ / "scratch") {
  // A folder left by an earlier run is accepted here, and Clear then empties it.
  fs::create_directory(path_);
  Clear();
  // Taken once the folder exists, so that "scratch" itself counts as present at the start;
  // otherwise the first Check would report it.
  before_ = Names(home_);
}

void Scratch::Clear() {
  for (const fs::directory_entry& e : fs::directory_iterator(path_)) {
    // Extraction never sets permissions, so everything it made can be removed as it is.
    fs::remove_all(e.path());
  }
}

fs::path Scratch::Write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  fs::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffered bytes, so the test below also catches a write that fails only
  // now.
  out.close();
  if (!out) Fail("could not write the input to " + file.string());
  return file;
}

void Scratch::Check(const Allowed& allowed) const {
  std::set<std::string> now = Names(home_);
  for (const std::string& name : now)
    if (before_.count(name) == 0) Fail("\"" + name + "\" appeared beside the scratch folder in " + home_.string());
  for (const std::string& name : before_)
    if (now.count(name) == 0) Fail("\"" + name + "\" vanished from " + home_.string());

  for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status looks at the entry itself; status would follow a link and give its target's
    // type, and the link would go unnoticed.
    fs::file_type type = it->symlink_status().type();
    std::string relative = it->path().lexically_relative(path_).generic_string();
    if (type == fs::file_type::symlink) Fail("symbolic link " + relative + " in the scratch folder");
    if (!allowed(relative, type)) Fail("unexpected " + relative + " in the scratch folder");
  }
}

std::string PlainName(const std::uint8_t* data, std::size_t size) {
  std::string name;
  for (std::size_t i = 0; i < size && name.size() < 255; ++i) {
    char c = static_cast<char>(data[i]);
    name += (c == '/' || c == '\0') ? '_' : c;
  }
  // Nothing becomes "_", "." becomes "._" and ".." becomes ".._". Such names are two bytes at
  // most, so the added byte can't break the limit of 255.
  if (name.empty() || name == "." || name == "..") name += "_";
  return name;
}

}  // namespace corvane::fuzz
