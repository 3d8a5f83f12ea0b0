#pragma once
// What pack and repack --pack say of an image they made: its size and, packed like an
// image, that one's size, the difference, and how many files kept the old image's stored
// pages, so that a user sees at once whether it fits where the old one was and what was
// compressed anew. One line on stderr; --quiet drops it.

#include <optional>
#include <string>

#include "cramfs_pack/pack_cramfs.h"

namespace corvane::cli {

// "corvane-cli: packed FOLDER into WHERE: 61440 bytes"; packed like the image named old,
// followed by " (OLD: 65536 bytes, 4096 bytes smaller; 12 files reused, 1 compressed
// anew)". Paths are escaped.
void ReportPacked(const std::string& folder, const std::string& where, const cramfs_pack::PackSummary& summary,
                  const std::optional<std::string>& old, bool quiet);

// "4096 bytes smaller", "4096 bytes larger", "the same size": size against was.
std::string SizeDifferenceText(std::uint64_t size, std::uint64_t was);

}  // namespace corvane::cli
