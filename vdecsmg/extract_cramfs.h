#pragma once
// Writes the file tree of a CRAMFS file system held in a code-group image to disk.
//
// The tree goes to the folder "rootCG<cgNumber>" inside the folder that holds the
// image. Directories become folders, regular files and symbolic links become files
// holding their inflated data (a link holds its target text), every other entry
// becomes "<name>.dev" holding the 24-bit size field as 4 little-endian bytes.
// Files and folders get the image's permission bits (the 0777 part: never setuid,
// setgid or sticky, never owners); a folder stays writable until its entries are
// written. Link and ".dev" stand-ins are made as any new file is (0666 less the umask).
// Folders left from an earlier extraction are reused and files in them replaced, also
// read-only ones.
//
// Nothing is ever written outside the root folder, nor through a symbolic link that
// stands in it: a root folder that is a link is an error before anything is written;
// below it, an entry whose place is taken by a link (or a file where a folder goes, a
// folder or FIFO where a file goes), whose name is too long for the host, or whose path
// would be longer than PATH_MAX, is skipped with a warning, with everything below it.
// Entries named "", "." or "..", or with a "/" in the name, are skipped with a warning,
// and so is a directory whose entry list is walked already (a loop in the image). Names
// in messages are escaped: one message is one line.
//
// One extraction at a time works in a root folder; a second one that finds it busy
// fails (platform::FolderBusy) without writing.

#include <cstdint>
#include <filesystem>

#include "vdecsmg/block_inflater.h"
#include "platform/report.h"

namespace corvane::vdecsmg {

struct ExtractOptions {
  // Threads that inflate pages, the calling one included; 0 takes every usable core.
  // With 1 everything happens on the calling thread. Either way the tree, the progress
  // and the warnings come out the same and in the same order, and the callbacks are
  // called on the calling thread only.
  unsigned threads = 0;
  InflateEngine engine = InflateEngine::Libdeflate;
};

// Threads at most, whatever is asked for: more only cost memory.
inline constexpr unsigned kMaxThreads = 64;

// The folder that ExtractCramfsImage makes: the image's folder joined with "rootCG<cgNumber>".
std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber);

// Extracts the whole tree of the image and returns the path it wrote the root to: the
// root folder, or "rootCG<n>" / "rootCG<n>.dev" when the image's root is a file or a
// special entry. Progress and Warning may be empty. Warnings ("Read Beyond EOF", skips)
// do not stop the extraction.
// Throws platform::IoError when the image cannot be read (or is no regular file) or an
// output file or folder cannot be made or written ("Disk full", ...; a BlockedEntry for
// a root folder that is a link), platform::FolderBusy when another run works in the root
// folder, CramfsError when the image is too short to hold a superblock, and
// CramfsDataError when a block's zlib stream is damaged or its stored length is over
// 8192 bytes. What was written before an error stays on disk.
std::filesystem::path ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                         const ProgressFn& Progress, const WarningFn& Warning,
                                         const ExtractOptions& options = {});

}  // namespace corvane::vdecsmg
