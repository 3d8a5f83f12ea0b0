#pragma once
// diff's differences in the words the other verbs' JSON uses: a field is named as info and
// ls name the same value (storedChecksum, mode, permissions, storedSum), and a value is a
// number where they give a number, an object where ls gives one (owner, device), text where
// it is text (header texts, addresses, bytes in hex, link targets, types).

#include <optional>
#include <string>

#include "cli/json_output.h"

namespace corvane::cli {

// The JSON name of a field of a difference of this kind (kind as diff --json names it,
// field as the text form shows it: "Checksum", "mode"); null where there is none.
Json DiffFieldJson(const std::string& kind, const std::optional<std::string>& field);

// One side's value of such a difference, read from the text the line shows; null for a
// side that has none ("(none)": a byte of the header past the end of a file cut short).
Json DiffValueJson(const std::string& kind, const std::optional<std::string>& field, const std::string& text);

}  // namespace corvane::cli
