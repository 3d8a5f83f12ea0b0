#pragma once
// Small ROFS trees on disk and the obey-file bytes they should give.

#include <filesystem>
#include <string>
#include <vector>

namespace obeygen::test {

// Makes each path (UTF-8) under root: a name ending in '/' as an empty folder, any other
// as a small file, with the folders on its way.
void MakeTree(const std::filesystem::path& root, const std::vector<std::string>& paths);

// The entry line that a file at `relative` ("/" between its names) inside rofsFolder gets;
// its names joined with the host's separator.
std::string EntryLine(const std::string& rofsFolder, const std::string& relative);

// The whole obey file: the two header lines, then the given lines, each ended by CR LF.
std::string ObeyText(const std::vector<std::string>& lines);

std::string ReadText(const std::filesystem::path& path);

// The path in UTF-8, as obeygen takes and gives paths on every host.
std::string Utf8Path(const std::filesystem::path& path);

// The descriptor this process holds open on file now leads to /dev/full, as if the disk
// had filled up after the file was opened. False when no descriptor leads to file, and on
// Windows (kNoDevFull).
bool FillDiskUnder(const std::filesystem::path& file);

}  // namespace obeygen::test
