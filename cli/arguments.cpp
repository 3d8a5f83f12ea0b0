/*
 * Judges the text of command-line arguments before a verb acts on them, in two ways. The
 * validators are run by CLI11 during parsing and answer with an empty string to accept or a
 * message to refuse. The other checks are called by a verb once parsing is over and throw
 * UsageError. Text from the user is escaped before it goes into a message.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/verb.h"

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "sbf/layout.h"

namespace corvane::cli {

// Without a description, so --help (and the manual page made of it) shows them not.
const CLI::Validator& PathArgument() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const CLI::Validator check(
      [](const std::string& path) {
        if (path.empty()) return std::string("an empty path names no file");
        // No verb reads or writes a stream: "-" would be taken for a file of that name.
        if (path == "-")
          return std::string(
              "\"-\" stands for no file here: corvane-cli reads and writes files only (./- names a "
              "file called -)");
        return std::string();
      },
      "");
  return check;
}

void RefuseOutAmongInputs(const std::string& out, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code error;
    // With the error_code overload a path that cannot be looked up gives false instead of an
    // exception, so an OUT that does not exist yet passes.
    if (std::filesystem::equivalent(platform::PathFromUtf8(out), platform::PathFromUtf8(input), error))
      throw UsageError("OUT \"" + platform::EscapeForMessage(out) + "\" is the input \"" +
                       platform::EscapeForMessage(input) + "\", which the save would replace; name another file");
  }
}

void RefuseOutThatIsNoSbf(const std::string& out) {
  // An empty result leaves no content to judge, so OUT is accepted here.
  std::optional<platform::File> existing = platform::File::OpenReadIfRegular(platform::PathFromUtf8(out));
  if (!existing) return;
  const std::optional<sbf::NotSbf> reason = sbf::CheckSbfForm(*existing);
  if (reason)
    throw UsageError("OUT \"" + platform::EscapeForMessage(out) + "\" is not an SBF file (" + reason->why +
                     "), which the save would replace; name another file");
}

std::ptrdiff_t RowNumber(const std::string& text, const std::string& what) {
  std::ptrdiff_t index = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  // from_chars stops at the first character it cannot use, so "3x" parses as 3 and only the end
  // check refuses it. "-1" parses whole and falls to the sign check; empty or overflowing text
  // sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || index < 0)
    throw UsageError(what + ": " + platform::QuotedForMessage(text) +
                     " is not a row number (rows are numbered from 0)");
  return index;
}

std::string RowsThereAre(std::size_t rows) {
  if (rows == 0) return "the table has no rows";
  if (rows == 1) return "the only row is 0";
  // Zero was handled above, so rows - 1 cannot wrap; 5 rows give "0 to 4".
  return "the rows are 0 to " + std::to_string(rows - 1);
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
        // The size test refuses "" and a lone "-", for which all_of would be true over an empty
        // range.
        const bool number = text.size() > from && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                              text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return number ? std::string() : "\"" + platform::EscapeForMessage(text) + "\" is not a whole number";
      },
      "");
  return check;
}

CLI::Validator NumberFrom(std::uint64_t lo, std::uint64_t hi) {
  // The bounds are captured by value because the validator outlives this call.
  return CLI::Validator(
      [lo, hi](const std::string& text) {
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Digits that overflow 64 bits set ec and so count as outside the range. So does "-5",
        // since from_chars takes no minus sign for an unsigned type.
        const bool inside = ec == std::errc() && end == text.data() + text.size() && value >= lo && value <= hi;
        return inside ? std::string()
                      : platform::EscapeForMessage(text) + " is not from " + std::to_string(lo) + " to " +
                            std::to_string(hi);
      },
      "");
}

}  // namespace corvane::cli
