/*
 * Creates a hidden temporary file under a random name in the given folder. It is opened
 * delete-on-close, so it disappears once its last handle closes.
 */
#include "platform/scratch_file.h"

#include "platform/io_error.h"
#include "platform/windows/native.h"

namespace corvane::platform {

File CreateScratchFile(const std::filesystem::path& folder) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path path = folder / (L".corvane-scratch-" + RandomSuffix());
    // CREATE_NEW fails on a name already taken, so delete-on-close never lands on a file that was
    // there before.
    HANDLE h =
        ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FileAccess::Adopt(h, path);
    // Only a taken name is worth another draw.
    if (::GetLastError() != ERROR_FILE_EXISTS) ThrowWin32(::GetLastError(), folder);
  }
  ThrowWin32(ERROR_FILE_EXISTS, folder);
}

// Others open it while it lives, sharing its deletion (as every open of the platform does).
std::filesystem::path ScratchPath(const File& scratch) { return scratch.Path(); }

}  // namespace corvane::platform
