#pragma once
// A file for the length of a run that never has a name in any folder: made with O_TMPFILE,
// or, where the file system cannot, under a temporary name that is removed right away.
// Whatever ends the process, nothing is left behind; the space goes when it is closed.
// (Windows: a hidden temporary name in the folder, deleted when the file closes.)

#include <filesystem>

#include "platform/file.h"

namespace corvane::platform {

// Made in folder, for reading and writing. Errors name the folder.
File CreateScratchFile(const std::filesystem::path& folder);

// A path that opens the scratch file again while it is open (/proc/self/fd/N; on Windows
// its temporary name), for code that reads a file by its path.
std::filesystem::path ScratchPath(const File& scratch);

}  // namespace corvane::platform
