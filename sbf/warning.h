#pragma once
// Warnings that do not stop an operation: a title and a one-line text, for a message
// box or a line on stderr. The text may name files; the receiver escapes what it shows.

#include <functional>
#include <string>

namespace corvane::sbf {

using WarningFn = std::function<void(const std::string& title, const std::string& text)>;

}  // namespace corvane::sbf
