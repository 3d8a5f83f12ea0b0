#include "cli/warnings.h"

#include <iostream>

#include "platform/escape.h"

namespace corvane::cli {

WarningPrinter PrintWarnings(ProgressBar& bar, bool quiet) {
  return [&bar, quiet](const std::string& title, const std::string& text) {
    if (quiet) return;
    bar.Finish();
    std::cerr << "warning: " << platform::EscapeForMessage(title) << ": " << platform::EscapeForMessage(text)
              << '\n';
  };
}

}  // namespace corvane::cli
