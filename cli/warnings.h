#pragma once
// Warnings of an operation as lines on stderr: "corvane-cli: warning: <title>: <text>", escaped so
// that a name from a file keeps the message on one line. --quiet drops them.

#include <filesystem>
#include <functional>
#include <string>

#include "cli/progress.h"

namespace corvane::cli {

using WarningPrinter = std::function<void(const std::string& title, const std::string& text)>;

// The bar is ended first, so the warning starts on a line of its own.
WarningPrinter PrintWarnings(ProgressBar& bar, bool quiet);

// "the earlier <folder> was kept as <aside>": what split and extract say, also with
// --quiet, when a folder they write held earlier work and went aside (escaped).
std::string KeptAsideText(const std::filesystem::path& folder, const std::filesystem::path& aside);

}  // namespace corvane::cli
