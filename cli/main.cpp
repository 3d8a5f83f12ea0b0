// corvane-cli: the scripting front end. Data goes to stdout, messages to stderr, each
// message one line that starts with "corvane-cli:". Exit codes: 0 success, 1 failure,
// 2 usage error.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/help_format.h"
#include "cli/stdout_check.h"
#include "cli/verbs.h"
#include "platform/console.h"
#include "platform/io_error.h"

namespace {

// A closed pipe is the reader's choice and ends the run without a word; any other failed
// write to stdout lost data and is a failure. Either way the run failed: its exit code is
// at least the verb's for trouble.
int FinishStdout(corvane::cli::CheckedStdout& out, int exitCode, int trouble) {
  const int err = out.Finish();
  if (err == 0) return exitCode;
  if (err == corvane::platform::kNotOpenForWriting)
    corvane::cli::PrintMessage("cannot write to standard output: it is not open for writing");
  else if (err != corvane::platform::kReaderGone)
    corvane::cli::PrintMessage("cannot write to standard output: " + corvane::platform::IoErrorText(err));
  return std::max(exitCode, trouble);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  // UTF-8 arguments on every host; argv from here on points into them.
  std::vector<std::string> arguments = platform::StartConsoleProgram(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();
  cli::CheckedStdout out;
  CLI::App app{"corvane-cli: split, edit, assemble and inspect SBF firmware files", "corvane-cli"};
  // Set first: the verbs take the formatter over when they are added.
  app.formatter(std::make_shared<cli::HelpFormatter>());
  app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
  app.require_subcommand(1);
  // Global options such as --quiet may also come after the verb; set before the verbs inherit it.
  app.fallthrough();
  cli::GlobalOptions options;
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no warnings on stderr");
  // A verb runs when the parse of its subcommand is complete.
  const std::vector<std::unique_ptr<cli::Verb>> verbs = cli::AllVerbs();
  const cli::Verb* ran = nullptr;
  for (const auto& verb : verbs)
    verb->Add(app)->group(cli::kVerbGroup)->callback([&verb = *verb, &options, &ran] {
      ran = &verb;
      verb.Run(options);
    });
  // Set after the verbs, which would otherwise inherit it. The man page is made from this help.
  app.footer(
      "Exit status:\n"
      "  0  success; for diff: nothing differs\n"
      "  1  failure: an I/O error, a missing input, a file that cannot be saved, or a check that failed; for diff "
      "only: the files differ\n"
      "  2  a command line that does not parse or asks for what cannot be (a row not in the table, an OUT among the "
      "inputs, a SOURCE_DATE_EPOCH that is no number); for diff any trouble: an unreadable file, files of two kinds, "
      "a failed write\n"
      "\n"
      "Environment:\n"
      "  SOURCE_DATE_EPOCH  seconds since 1970: build and repack date the header by this moment, in UTC,\n"
      "                     so that the same inputs give the same bytes\n"
      "\n"
      "Examples:\n"
      "  corvane-cli split phone.sbf\n"
      "  corvane-cli info --json phone.sbf\n"
      "  corvane-cli diff old.sbf new.sbf\n"
      "  corvane-cli repack phone.sbf new.sbf --remove 0 --add CG7_0x00800000.smg\n"
      "\n"
      "Run 'corvane-cli help VERB' (or 'corvane-cli VERB --help') for the arguments and options of a verb.");

  std::optional<cli::Failure> failure;
  int exitCode = 0;
  try {
    failure = cli::OptionBeforeVerb(app, argc, argv);
    if (!failure) {
      app.parse(argc, argv);
      if (ran != nullptr) exitCode = ran->Outcome();
    }
  } catch (const CLI::Success& e) {  // --help, --version
    exitCode = app.exit(e);
  } catch (const CLI::ParseError& e) {
    failure = cli::UsageFailure(app, e);
  } catch (const std::exception& e) {
    failure = cli::FailureOf(e);
  }
  const int trouble = ran != nullptr ? ran->TroubleExit() : 1;
  if (failure) {
    failure->exitCode = std::max(failure->exitCode, trouble);
    exitCode = cli::PrintFailure(*failure, cli::AsksForJson(argc, argv) && !out.Used());
  }
  return FinishStdout(out, exitCode, trouble);
}
