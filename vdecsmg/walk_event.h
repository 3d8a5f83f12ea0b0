#pragma once
// What the walk over an image hands to the tree writer, one event per step, in the
// order in which the tree is written.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/page_pointers.h"

namespace corvane::vdecsmg {

struct PageBatch;

// Why the walk passes over an entry of the image.
enum class SkipReason {
  InvalidName,        // "", ".", ".." or a name with a "/": it would leave its folder
  DirectoryLoop,      // a directory whose entry list is that of a directory it lies in
  RepeatedDirectory,  // a directory whose entry list was walked already
};

struct WalkEvent {
  enum class Kind {
    Directory,     // entry: a folder; its entries follow, then EndDirectory
    EndDirectory,  // the innermost open directory has no more entries
    File,          // entry: a file (or link) of `pages` pages; that many Page events follow,
                   // fewer when one runs past the end of the image (the last one says so)
    Page,          // the next page of the file being written
    Special,       // entry: any other type, written as "<name>.dev"
    Skipped,       // entry: passed over for `reason`
    BeyondEof,     // the entry list of the directory just begun starts past the image's end
    ListPastEnd,   // the innermost open directory's list runs past the image's end; EndDirectory follows
    Failure,       // the image could not be read further: `error`; nothing follows
  };

  Kind kind = Kind::Failure;
  TFSEntry entry;                    // Directory, File, Special, Skipped
  SkipReason reason{};               // Skipped
  std::uint64_t serial = 0;          // Directory: its number in walk order, for CramfsWalker::Abandon
  std::uint64_t pages = 0;           // File: its pages; Page: the pages this event stands for (a run of holes), else 1
  std::uint64_t position = 0;        // Page: of its stored bytes (NoPointer: of its pointer); BeyondEof, Skipped
                                     // loops: of the entry list
  std::uint64_t stored = 0;          // Page: its stored length as the pointers give it
  PageKind page = PageKind::Stored;  // Page
  PageBatch* batch = nullptr;        // Page: the batch it is inflated in; none when empty, too long or not needed
  std::size_t index = 0;             // Page: its place in the batch
  std::exception_ptr error;          // Failure
};

}  // namespace corvane::vdecsmg
