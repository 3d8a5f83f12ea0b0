#pragma once
// Warnings of an operation as lines on stderr: "corvane-cli: warning: <title>: <text>", escaped so
// that a name from a file keeps the message on one line. --quiet drops them.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/progress.h"

namespace corvane::cli {

using WarningPrinter = std::function<void(const std::string& title, const std::string& text)>;

// A warning as an operation reports it: a title and a text.
using Warning = std::pair<std::string, std::string>;

// The bar is ended first, so the warning starts on a line of its own.
WarningPrinter PrintWarnings(ProgressBar& bar, bool quiet);

// Prints warnings as PrintWarnings does and keeps them all (also with --quiet), for the
// --json report of the run.
class WarningLog {
 public:
  WarningLog(ProgressBar& bar, bool quiet) : print_(PrintWarnings(bar, quiet)) {}
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;

  // Valid while the log lives.
  WarningPrinter Printer() {
    return [this](const std::string& title, const std::string& text) {
      kept_.emplace_back(title, text);
      print_(title, text);
    };
  }
  const std::vector<Warning>& Kept() const noexcept { return kept_; }

 private:
  WarningPrinter print_;
  std::vector<Warning> kept_;
};

// "the earlier <folder> was kept as <aside>": what split and extract say, also with
// --quiet, when a folder they write held earlier work and went aside (escaped).
std::string KeptAsideText(const std::filesystem::path& folder, const std::filesystem::path& aside);

}  // namespace corvane::cli
