#pragma once
// Images that corvane refuses. File I/O failures are platform::IoError instead.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::vdecsmg {

class CramfsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why an image holds no CRAMFS file system that corvane reads.
struct CramfsRefusal {
  enum class Kind {
    CutShort,      // the image ends before its superblock does
    NoMagic,       // no CRAMFS magic number where OpenCramfs looks for one
    BigEndian,     // the magic number of a big-endian file system
    UnreadLayout,  // a flag that asks for a layout corvane does not read (flags: that flag)
    UnknownFlags,  // flags corvane does not know (flags: those bits)
  };
  Kind why = Kind::NoMagic;
  std::uint64_t offset = 0;  // where the superblock was looked for, from the start of the file
  std::uint32_t flags = 0;

  // Whether there is no CRAMFS superblock at all, rather than one asking for what corvane does not read.
  bool HoldsNone() const noexcept { return why == Kind::CutShort || why == Kind::NoMagic || why == Kind::BigEndian; }
};

// The image holds no CRAMFS file system that corvane reads; the text names the image
// the way its command knows it (a file, a row).
class NoCramfsError : public CramfsError {
 public:
  NoCramfsError(const std::string& text, const CramfsRefusal& refusal) : CramfsError(text), refusal_(refusal) {}
  const CramfsRefusal& refusal() const noexcept { return refusal_; }

 private:
  CramfsRefusal refusal_;
};

}  // namespace corvane::vdecsmg
