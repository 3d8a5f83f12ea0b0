#include "cli/arguments.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/verb.h"

#include "platform/escape.h"
#include "platform/file.h"
#include "sbf/layout.h"

namespace corvane::cli {

// Without a description, so --help (and the manual page made of it) shows them not.
const CLI::Validator& PathArgument() {
  static const CLI::Validator check(
      [](const std::string& path) { return path.empty() ? std::string("an empty path names no file") : std::string(); },
      "");
  return check;
}

void RefuseOutAmongInputs(const std::string& out, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code error;
    if (std::filesystem::equivalent(out, input, error))
      throw UsageError("OUT \"" + platform::EscapeForMessage(out) + "\" is the input \"" +
                       platform::EscapeForMessage(input) + "\", which the save would replace; name another file");
  }
}

void RefuseOutThatIsNoSbf(const std::string& out) {
  std::optional<platform::File> existing = platform::File::OpenReadIfRegular(out);
  if (!existing) return;
  const std::optional<sbf::NotSbf> reason = sbf::CheckSbfForm(*existing);
  if (reason)
    throw UsageError("OUT \"" + platform::EscapeForMessage(out) + "\" is not an SBF file (" + reason->why +
                     "), which the save would replace; name another file");
}

sbf::ClockFn SaveClockArgument() {
  try {
    return sbf::SaveClock();
  } catch (const sbf::SourceDateError& error) {
    throw UsageError(error.what());
  }
}

const CLI::Validator& WholeNumber() {
  static const CLI::Validator check(
      [](const std::string& text) {
        // A sign is the range's to judge.
        const std::size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
        const bool number = text.size() > from && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                              text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return number ? std::string() : "\"" + platform::EscapeForMessage(text) + "\" is not a whole number";
      },
      "");
  return check;
}

}  // namespace corvane::cli
