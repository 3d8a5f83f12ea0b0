#include "cli/warnings.h"

#include "cli/failure.h"

namespace corvane::cli {

WarningPrinter PrintWarnings(ProgressBar& bar, bool quiet) {
  return [&bar, quiet](const std::string& title, const std::string& text) {
    if (quiet) return;
    bar.Finish();
    PrintMessage("warning: " + title + ": " + text);
  };
}

}  // namespace corvane::cli
