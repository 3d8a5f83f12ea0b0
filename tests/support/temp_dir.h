#pragma once
// A scratch folder for one test, removed with everything in it at the end.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::filesystem::path& path);
void WriteAll(const std::filesystem::path& path, const Bytes& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
// The bytes of the text.
Bytes Text(std::string_view text);
// The first n bytes.
Bytes Head(const Bytes& bytes, std::size_t n);
// n bytes from offset from.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t n);
// The names in the folder, as UTF-8, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);
// prefix followed by the number ("f12"), appended rather than joined with +: GCC 12 warns
// falsely of the latter when it optimises (-Wrestrict).
std::string Numbered(const std::string& prefix, long long number);
// Bytes of a simple repeating pattern, different for different seeds.
Bytes Pattern(std::size_t n, std::uint8_t seed = 1);

}  // namespace corvane::test
