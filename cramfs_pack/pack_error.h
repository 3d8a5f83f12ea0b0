#pragma once
// A folder that cannot become a CRAMFS image as it is: a size, name or number the
// format cannot hold, or a tree that changed while it was packed. The message names
// the entry. File I/O failures are platform::IoError instead.

#include <stdexcept>

namespace corvane::cramfs_pack {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::cramfs_pack
