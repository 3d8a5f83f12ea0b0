#pragma once
// Checks of the verbs' arguments that CLI11 does not make: a usage error (exit 2) for
// what cannot name a file or a number, with a message that says which it is.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sbf/save_date.h"

namespace corvane::cli {

// A path: an empty one names no file, and "-" (standard input or output elsewhere) is
// refused, as no verb reads or writes a stream.
const CLI::Validator& PathArgument();

// A UsageError when out is the same file (device and inode) as one of the inputs, which
// the save would replace: called before anything is read.
void RefuseOutAmongInputs(const std::string& out, const std::vector<std::string>& inputs);

// A UsageError when out names a regular file that is not an SBF file (sbf::CheckSbfForm),
// such as an image a shell pattern put first: the save would replace it. Nothing there, an
// SBF file, and what the save itself refuses or writes in place (a link, a folder, a
// device) pass. Called before anything is read.
void RefuseOutThatIsNoSbf(const std::string& out);

// The clock a save dates its header by (sbf::SaveClock); a SOURCE_DATE_EPOCH that names
// no moment is a usage error, like an option of the wrong form. Called before anything is read.
sbf::ClockFn SaveClockArgument();

// A row number as given (repack's --remove, ls's ROW): a whole number from 0; anything
// else is a UsageError that starts with what.
std::ptrdiff_t RowNumber(const std::string& text, const std::string& what);

// Which rows a table of this many has, for a message about one it has not: "the rows are
// 0 to 4", "the only row is 0", "the table has no rows".
std::string RowsThereAre(std::size_t rows);

// A whole decimal number; put in front of NumberFrom, so that a text that is no number
// is not reported as one out of range.
const CLI::Validator& WholeNumber();

// A whole number from lo to hi, however many digits it has: "999 is not from 1 to 64".
CLI::Validator NumberFrom(std::uint64_t lo, std::uint64_t hi);

}  // namespace corvane::cli
