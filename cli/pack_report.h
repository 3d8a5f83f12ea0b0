#pragma once
// What pack and repack --pack say of an image they made: its size, beside that of the
// image it was packed like, so that a user sees at once whether it fits where the old
// one was. One line on stderr; --quiet drops it.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::cli {

// "corvane-cli: packed FOLDER into WHERE: 61440 bytes (OLD: 65536 bytes)"; without old,
// the part in brackets is left out. Paths are escaped.
void ReportPacked(const std::string& folder, const std::string& where, std::uint64_t size,
                  const std::optional<std::pair<std::string, std::uint64_t>>& old, bool quiet);

}  // namespace corvane::cli
