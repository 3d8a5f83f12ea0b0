#pragma once
// How a run of corvane-cli ends when it fails: one line on stderr that starts with the
// program's name and, with --json, the same failure as a JSON object on stdout.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::cli {

struct Failure {
  std::string code;                 // "usage", "file-not-found", "disk-full", ... (see the README)
  std::string message;              // one line, names escaped, without the program's name
  std::optional<std::string> path;  // the file it concerns, as the user gave it
  int exitCode = 1;
};

// An error about a file the verb knows, though the error does not name it (an image that
// holds no CRAMFS file system, a file that is not an SBF file): its failure names it.
class AboutFile : public std::exception {
 public:
  AboutFile(std::exception_ptr error, std::string file) : error_(std::move(error)), file_(std::move(file)) {}
  const char* what() const noexcept override { return "an error about a file"; }
  const std::exception_ptr& Error() const noexcept { return error_; }
  const std::string& File() const noexcept { return file_; }

 private:
  std::exception_ptr error_;
  std::string file_;
};

// Called in a catch block: throws the error being handled on, a refusal (sbf::SbfError,
// vdecsmg::CramfsError, cramfs_pack::PackError) as AboutFile(file).
[[noreturn]] void RethrowConcerning(const std::string& file);

// A command line that does not parse, or a usage error a verb found later: exit 2, with
// the verb or option that is not known named.
Failure UsageFailure(const CLI::App& app, const CLI::ParseError& error);
// An option of a verb given before it ("corvane-cli --json info x"), named as such: the
// program's own options are the only ones that go there. Nothing when there is none.
std::optional<Failure> OptionBeforeVerb(const CLI::App& app, int argc, const char* const* argv);
// Any other error a verb threw: exit 1.
Failure FailureOf(const std::exception& error);

// "corvane-cli: <line>" on stderr; the line is escaped, so it stays one.
void PrintMessage(std::string_view line);

// Whether the command line asks for JSON output, so that a failure is reported as JSON too.
bool AsksForJson(int argc, const char* const* argv);

// Reports the failure on stderr and, when json is set and nothing went to stdout yet, as
// the JSON error object on stdout. Returns the exit code.
int PrintFailure(const Failure& failure, bool json);

}  // namespace corvane::cli
