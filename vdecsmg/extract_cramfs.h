#pragma once
// Writes the file tree of a CRAMFS file system held in a code-group image to disk.
//
// The tree goes to the folder "rootCG<cgNumber>" inside the folder that holds the
// image. Directories become folders, regular files and symbolic links become files
// holding their inflated data (a link holds its target text), every other entry
// becomes "<name>.dev" holding the 24-bit size field as 4 little-endian bytes.
// Permissions, owners and groups are not carried over. Folders left from an
// earlier extraction are reused; files in them are replaced.
//
// Nothing is ever written outside the root folder: entries named "", "." or "..",
// or with a "/" in the name, are skipped with a warning, and so is a directory
// whose entry list is walked already (a loop in the image).

#include <cstdint>
#include <filesystem>

#include "vdecsmg/callbacks.h"

namespace corvane::vdecsmg {

// The folder that ExtractCramfsImage makes: the image's folder joined with "rootCG<cgNumber>".
std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber);

// Extracts the whole tree of the image. Progress and Warning may be empty.
// Warnings ("Read Beyond EOF" and others) do not stop the extraction.
// Throws platform::IoError when the image cannot be read or an output file cannot be
// created or written ("Disk full", ...), CramfsError when the image is too short to
// hold a superblock, and CramfsDataError when a block's zlib stream is damaged.
// What was written before an error stays on disk.
void ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber, const ProgressFn& Progress,
                        const WarningFn& Warning);

}  // namespace corvane::vdecsmg
