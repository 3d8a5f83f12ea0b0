/*
 * Writes one line to stderr with the packed image's size in bytes, followed in parentheses by the
 * name and size held in old when it is given.
 */
#include "cli/pack_report.h"

#include <iostream>

#include "platform/escape.h"

namespace corvane::cli {

void ReportPacked(const std::string& folder, const std::string& where, std::uint64_t size,
                  const std::optional<std::pair<std::string, std::uint64_t>>& old, bool quiet) {
  if (quiet) return;
  std::cerr << "corvane-cli: packed " << platform::EscapeForMessage(folder) << " into " << where << ": " << size
            << " bytes";
  if (old) std::cerr << " (" << old->first << ": " << old->second << " bytes)";
  std::cerr << '\n';
}

}  // namespace corvane::cli
