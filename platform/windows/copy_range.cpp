#include "platform/kernel_copy.h"

namespace corvane::platform {

// Windows copies ranges of open files only through the program.
std::uint64_t CopyInKernel(File&, std::uint64_t, std::uint64_t, File&) { return 0; }

}  // namespace corvane::platform
