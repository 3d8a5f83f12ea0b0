#pragma once
// Writes the file tree of a CRAMFS file system held in a code-group image to disk.
//
// The tree goes to the folder "rootCG<cgNumber>" inside the folder that holds the
// image, or inside the folder ExtractOptions::into names. Directories become folders, regular files and symbolic links
// become files holding their inflated data (a link holds its target text), every other entry becomes "<name>.dev"
// holding the 24-bit size field as 4 little-endian bytes. Files and folders get the image's permission bits (the 0777
// part: never setuid, setgid or sticky, never owners); a folder stays writable until its entries are written. Link and
// ".dev" stand-ins are made as any new file is (0666 less the umask). Whatever stands where the root goes and is not
// an empty folder for a root folder (an earlier extraction, the user's edits of it, a file of the user's) is first
// renamed to "rootCG<n>.1" ("rootCG<n>.dev.1"; or .2 and so on, the first free name), whole, and the root is written
// anew; an empty folder is used as it is for a root folder.
//
// Each file holds its pages' shares: a page that inflates to less than its share is
// padded with zeros and a hole (a page stored in 0 bytes, whether or not the image has
// the holes flag) is a page of zeros, as the Linux kernel reads them; a file ends before a page that lies
// past the end of the image. Such files, folders whose entry list runs past the end of the
// image and entries that would take the name another entry of their folder was written
// under (a device "x" beside a file "x.dev") are reported as incomplete. A damaged page
// (one that does not inflate) is its share of zeros, and its file is reported as damaged;
// the extraction goes on with every other entry. An image shorter
// than its superblock says is a warning before anything is written; one that changes
// while it is read is reported as incomplete at the end.
//
// Nothing is ever written outside the root folder, nor through a symbolic link that
// stands in it: a root folder that is a link is an error before anything is written;
// below it, an entry whose place is taken by a link (or a file where a folder goes, a
// folder or FIFO where a file goes), whose name is too long for the host, or whose path
// would be longer than platform::kMaxPathBytes, is skipped with a warning, with everything below it.
// Entries named "", "." or "..", or with a "/" in the name, are skipped with a warning,
// and so is a directory whose entry list overlaps one walked already (a loop or a crafted
// overlap in the image). After five warnings of one kind the rest are counted, and one
// warning at the end says how many. Names in messages are escaped: one message is one line.
//
// One extraction at a time works in a root folder; a second one that finds it busy
// fails (platform::FolderBusy) without writing.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/batch_workers.h"
#include "platform/report.h"
#include "vdecsmg/block_inflater.h"

namespace corvane::vdecsmg {

struct ExtractOptions {
  // Entries that did not come out whole; may be empty (they are counted all the same).
  IncompleteFn incomplete;
  // Files with a damaged page (a zlib stream that does not inflate, a page stored in more
  // than 8192 bytes), with "page N: why" of the first one; the page is written as zeros,
  // and the file is counted as incomplete. May be empty.
  IncompleteFn damaged;
  // Threads that inflate pages, the calling one included; 0 takes every usable core
  // (platform::ThreadsFor: at most kMaxThreads).
  // With 1 everything happens on the calling thread. Either way the tree, the progress
  // and the warnings come out the same and in the same order, and the callbacks are
  // called on the calling thread only.
  unsigned threads = 0;
  InflateEngine engine = InflateEngine::Libdeflate;
  // The folder (one that exists) to make rootCG<n> in; empty: the image's folder.
  std::filesystem::path into;
  // Told at once when what stood where the root goes was moved aside, before anything is
  // written: where it stood and where it went (CramfsExtraction's written and movedAside,
  // which an extraction that fails later does not return).
  std::function<void(const std::filesystem::path& earlier, const std::filesystem::path& aside)> movedAside;
};

// The most threads ExtractOptions::threads takes.
inline constexpr unsigned kMaxThreads = platform::kMaxThreads;

// The folder that ExtractCramfsImage makes: `into` (empty: the image's folder) joined
// with "rootCG<cgNumber>".
std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                       const std::filesystem::path& into = {});

struct CramfsExtraction {
  // The root folder, or "rootCG<n>" / "rootCG<n>.dev" when the image's root is a file or
  // a special entry.
  std::filesystem::path written;
  // Where what stood at written went ("rootCG<n>.1", "rootCG<n>.dev.1"); empty when nothing did.
  std::filesystem::path movedAside;
  // Entries reported through ExtractOptions::incomplete or damaged, each once: when not 0,
  // the tree is not the image's whole tree.
  std::uint64_t incomplete = 0;
  // Entries skipped with a warning (a name that would leave its folder, a loop, a path or
  // name the host does not take, something in the way), and each entry below a skipped
  // folder: when not 0, the tree is not the image's whole tree either.
  std::uint64_t skipped = 0;
};

// Whether the file holds a CRAMFS file system that extraction reads is ImageHoldsCramfs
// (cramfs_superblock.h).

// Extracts the whole tree of the image. Progress and Warning may be empty. Warnings
// ("Read beyond EOF", skips) do not stop the extraction.
// Throws platform::IoError when the image cannot be read (or is no regular file) or an
// output file or folder cannot be made or written ("Disk full", ...; a BlockedEntry for
// a root folder that is a link), platform::FolderBusy when another run works in the root
// folder, NoCramfsError before anything is written when the image holds no CRAMFS superblock
// ("CG37's image holds no CRAMFS file system: ...") or one with a flag that asks for a
// layout corvane does not read or does not know. What was written before an error stays
// on disk. A damaged page is no error: see ExtractOptions::damaged.
CramfsExtraction ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                    const ProgressFn& Progress, const WarningFn& Warning,
                                    const ExtractOptions& options = {});

// An image that lies inside a larger file: the bytes from start up to end of it (a code
// group inside an SBF file). Nothing outside them is read.
struct ImageInside {
  std::filesystem::path file;
  std::uint64_t start = 0;
  std::uint64_t end = UINT64_MAX;
};

// The same for such an image, read where it lies: rootCG<n> goes into options.into or the
// folder of the file, and offsets in messages count from the start of the file.
CramfsExtraction ExtractCramfsImage(const ImageInside& image, std::uint8_t cgNumber, const ProgressFn& Progress,
                                    const WarningFn& Warning, const ExtractOptions& options = {});

}  // namespace corvane::vdecsmg
