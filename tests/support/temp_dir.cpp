/*
 * Gives a test a new folder under the system's temporary directory, and helpers that read, write,
 * cut and generate the byte vectors it compares. The constructor makes the folder or throws, and
 * the destructor clears it while dropping errors. Files are read and written in binary mode, so
 * the bytes are the same on every host.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace corvane::test {

TempDir::TempDir() {
#ifdef _WIN32
  // Windows has no mkdtemp: a random name, taken only when the folder is new.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(random()));
    // False means the name is already taken, so the loop draws another; other errors throw.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no scratch folder could be made");
#else
  // mkdtemp writes the name it chose over the six X's, so it needs a string it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // Every call below takes ec, because an exception leaving a destructor would end the whole test
  // run.
  std::error_code ec;
  // Tests may leave read-only folders behind; open them up so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The folder is opened up before increment steps into it, or its contents could not be listed.
    // Links are passed over because permissions follows them and would change a target outside the
    // scratch folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  // The walk visits only what lies under path_, not path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteAll(path, Bytes(text.begin(), text.end()));
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// n must not exceed the size; nothing checks it.
Bytes Head(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// from + n must not exceed the size. Offset 1 and n 2 of {1, 2, 3, 4} give {2, 3}.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t n) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::u8string name = e.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // directory_iterator promises no order, so tests can compare the list only once it is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Numbered(const std::string& prefix, long long number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  std::uint32_t x = 2166136261u ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    // Wraps modulo 2^32. A byte depends on the seed and its index but not on n, so a shorter
    // pattern is the start of a longer one with the same seed. Seed 1 begins with the byte 4.
    x = x * 16777619u + static_cast<std::uint32_t>(i);
    out[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace corvane::test
