#pragma once
// What pack and repack --pack say of an image they made: its size and, packed like an
// image, that one's size, the difference, and how many files kept the old image's stored
// pages, so that a user sees at once whether it fits where the old one was and what was
// compressed anew. One line on stderr; --quiet drops it.

#include <optional>
#include <string>

#include "cli/json_output.h"
#include "cramfs_pack/pack_cramfs.h"

namespace corvane::cli {

// "corvane-cli: packed FOLDER into WHERE: 61440 bytes"; packed like the image named old,
// followed by " (OLD: 65536 bytes, 4096 bytes smaller; 12 files reused, 1 compressed
// anew)". Paths are escaped.
void PrintPackSummary(const std::string& folder, const std::string& where, const cramfs_pack::PackSummary& summary,
                      const std::optional<std::string>& old, bool quiet);

// What a pack like an image kept of it, for --json: "reusedFileCount" and
// "compressedFileCount" (files and links whose every page is the old image's, and those
// with a page compressed anew), "reusedPageCount" and "grown": when the new image is
// larger, the files and links whose data grew most, most first, each with "path",
// "pathHex", "oldDataSize" (0 for a new one) and "dataSize" (their pointers and streams).
// Without summary (a pack like no image) each is null.
void PutReuse(Json& object, const cramfs_pack::PackSummary* summary);

// "4096 bytes smaller", "4096 bytes larger", "the same size": size against was.
std::string SizeDifferenceText(std::uint64_t size, std::uint64_t was);

}  // namespace corvane::cli
