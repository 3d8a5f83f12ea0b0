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

// EscapeForMessage's text between double quotes, as messages name a path or a value.
std::string QuotedForMessage(std::string_view text);

// The same, and "\" becomes \x5C too, so that what is printed reads back to exactly one
// byte string: for data on stdout (paths, listed names), where two names must never
// print alike ("a\x1B" as four characters and "a" with ESC).
std::string EscapeReversibly(std::string_view text);

// EscapeReversibly's text between double quotes, a double quote inside written \x22: a
// quoted value reads back to exactly one byte string, wherever it stands in a line.
std::string QuotedReversibly(std::string_view text);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

}  // namespace corvane::platform
