#pragma once
// Text that came from a file (names in an image, paths on disk) made safe for a
// one-line message: control bytes and bytes that are not UTF-8 become \xNN, so a
// name can neither break the line nor steer the terminal.

#include <string>
#include <string_view>

namespace corvane::platform {

// Printable UTF-8 passes unchanged; C0 controls, DEL, the C1 controls (U+0080..U+009F)
// and every byte of an invalid or overlong UTF-8 sequence become \xNN (upper-case hex).
std::string EscapeForMessage(std::string_view text);

}  // namespace corvane::platform
