/*
 * Builds the texts that tell the user of warnings and of folders set aside, and the function that
 * prints the warnings.
 */
#include "cli/warnings.h"

#include "cli/failure.h"
#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::cli {

WarningPrinter PrintWarnings(ProgressBar& bar, bool quiet) {
  // Holds bar by reference, so the bar must outlive the printer.
  return [&bar, quiet](const std::string& title, const std::string& text) {
    // Tested first, so a quiet run leaves the bar alone.
    if (quiet) return;
    bar.Finish();
    PrintMessage("warning: " + title + ": " + text);
  };
}

std::string KeptAsideText(const std::filesystem::path& folder, const std::filesystem::path& aside) {
  return "the earlier " + platform::EscapeForMessage(platform::Utf8Of(folder)) + " was kept as " +
         platform::EscapeForMessage(platform::Utf8Of(aside));
}

}  // namespace corvane::cli
