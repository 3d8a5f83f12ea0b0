#pragma once
// Images that extraction refuses. File I/O failures are platform::IoError instead.

#include <stdexcept>

namespace corvane::vdecsmg {

// The image cannot hold a CRAMFS file system (too short for its superblock).
class CramfsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A block's zlib stream is damaged: bad header, bad deflate data or a wrong Adler-32.
class CramfsDataError : public CramfsError {
 public:
  using CramfsError::CramfsError;
};

}  // namespace corvane::vdecsmg
