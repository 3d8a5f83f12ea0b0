#pragma once
// A file for the length of a run that never has a name in any folder: made with O_TMPFILE,
// or, where the file system cannot, under a temporary name that is removed right away.
// Whatever ends the process, nothing is left behind; the space goes when it is closed.

#include <filesystem>

#include "platform/file.h"

namespace corvane::platform {

// Made in folder, for reading and writing. Errors name the folder.
File CreateScratchFile(const std::filesystem::path& folder);

// A path that opens the scratch file again while it is open (/proc/self/fd/N), for code
// that reads a file by its path.
std::filesystem::path ScratchPath(const File& scratch);

}  // namespace corvane::platform
