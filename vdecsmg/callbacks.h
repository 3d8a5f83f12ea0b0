#pragma once
// How extraction reports to whoever runs it: the window, the CLI or a test.

#include <functional>
#include <string>

namespace corvane::vdecsmg {

// Whole percentages: 0 when the walk begins, then one value after every entry.
// Values above 100 occur when the superblock counts fewer entries than there are.
using ProgressFn = std::function<void(int percent)>;

// A warning with a fixed title and a variable text; extraction goes on after it returns.
using WarningFn = std::function<void(const std::string& title, const std::string& text)>;

}  // namespace corvane::vdecsmg
