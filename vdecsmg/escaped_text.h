#pragma once
// Names and link targets come from images and folders that anyone may have made:
// before they reach a terminal or a message they are made into one harmless line.

#include <string>
#include <string_view>

namespace corvane::vdecsmg {

// The bytes of text with a backslash written as "\\", tab and line feed as "\t" and
// "\n", every other control character (C0, DEL, and C1 in its UTF-8 form) as "\xNN".
// Everything else, UTF-8 included, passes unchanged.
std::string EscapedText(std::string_view text);

}  // namespace corvane::vdecsmg
