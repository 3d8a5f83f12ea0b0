#pragma once
// The one place a fuzz target may write: the folder "scratch" inside the working
// directory it was started in. The working directory must hold nothing else that
// was not there at start, so an input that makes the code under test write beside
// or above the scratch folder fails the run on the spot, and the input is kept.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace corvane::fuzz {

class Scratch {
 public:
  // What may exist in the scratch folder after an input, by path relative to it
  // (generic form, "/"-separated) and kind. Symbolic links are never allowed.
  using Allowed = std::function<bool(const std::string& relative, std::filesystem::file_type type)>;

  Scratch();

  const std::filesystem::path& Path() const noexcept { return path_; }

  // Empties the scratch folder for the next input.
  void Clear();
  // Writes bytes to a file in the scratch folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::uint8_t* data, std::size_t size);

  // Aborts with a report when the working directory holds a new entry or the scratch
  // folder holds a symbolic link or anything that allowed() refuses.
  void Check(const Allowed& allowed) const;

 private:
  std::filesystem::path home_;
  std::filesystem::path path_;
  std::set<std::string> before_;
};

// A name built from fuzz bytes that is one plain entry of a folder: no "/" and no
// NUL, not empty, not "." or "..", at most 255 bytes.
std::string PlainName(const std::uint8_t* data, std::size_t size);

// Little reader over the fuzz input; reads past the end give zeros / nothing.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  std::uint8_t Byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Little16() noexcept {
    std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  // Up to n bytes; fewer at the end of the input.
  std::pair<const std::uint8_t*, std::size_t> Take(std::size_t n) noexcept {
    std::size_t have = n < size_ - at_ ? n : size_ - at_;
    const std::uint8_t* p = data_ + at_;
    at_ += have;
    return {p, have};
  }
  bool Empty() const noexcept { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace corvane::fuzz
