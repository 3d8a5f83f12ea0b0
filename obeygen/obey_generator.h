#pragma once
// Writing ROFS.obey: the build list that pairs every file of the folder ROFS in the
// folder obeygen works in with its path inside the image. No windows here; the window
// calls these.

#include <cstddef>
#include <string>
#include <string_view>

#include "obeygen/folder_lister.h"
#include "obeygen/obey_file.h"

namespace obeygen {

inline constexpr std::string_view kRofsName = "rofsname=CG33.smg";
inline constexpr std::string_view kRofsSize = "rofssize=0x40000000";

// The three paths in the folder obeygen works in.
struct TObeyPaths {
  std::string rofsFolder;  // input tree
  std::string obeyFile;    // output
  std::string backupFile;  // the previous run's output
};
TObeyPaths ObeyPathsOf(const std::string& workFolder);

// Everything one run of the program holds between its events.
struct TObeyGen {
  explicit TObeyGen(FolderLister& folderLister) : lister(folderLister) {}

  FolderLister& lister;
  TObeyFile file;
  // The ROFS folder's path, trimmed of spaces; cut from the front of every host path.
  std::string RootPath;
  // Entry lines written in this run.
  std::size_t listed = 0;
};

// Sets the previous ROFS.obey aside as ROFS_bak.obey, creates a new one and writes
// its two header lines. Throws ObeyError, also when a symbolic link lies at either
// name where a file is to be written: nothing is written through a link.
void OpenObeyFile(TObeyGen& gen, const std::string& workFolder);
// Appends one line per file of the ROFS tree and returns how many it wrote. Throws
// ObeyError only when the ROFS folder is missing or is no folder; a failure inside the
// tree loses just that part.
std::size_t ListRofsTree(TObeyGen& gen, const std::string& workFolder);
// Writes out what is buffered and closes. Throws ObeyError.
void CloseObeyFile(TObeyGen& gen);
// A folder's own files, then each subfolder's whole subtree. A failure in a subfolder
// ends only that subfolder's walk; one in this folder's own steps is thrown.
void WalkFolder(TObeyGen& gen, const std::string& folder);
// Writes "file=", the host path, four spaces and the image path.
void WriteFileEntry(TObeyGen& gen, const std::string& hostPath);

// The host path without as many leading characters as rootPath has, with back-slashes
// for separators: the file's path inside the image.
std::string ImagePathOf(std::string_view hostPath, std::string_view rootPath);
// Number of characters of UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t CharCount(std::string_view text);
std::string TrimSpaces(std::string_view text);

}  // namespace obeygen
