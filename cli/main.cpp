// corvane-cli: the scripting front end. Data goes to stdout, messages to stderr.
// Exit codes: 0 success, 1 failure, 2 usage error.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/verbs.h"
#include "platform/escape.h"
#include "platform/io_error.h"

int main(int argc, char** argv) {
  using namespace corvane;
  CLI::App app{"corvane-cli: split, edit, assemble and inspect SBF firmware files", "corvane-cli"};
  app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
  app.require_subcommand(1);
  // Global options such as --quiet may also come after the verb; set before the verbs inherit it.
  app.fallthrough();
  cli::GlobalOptions options;
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no warnings on stderr");
  // A verb runs when the parse of its subcommand is complete.
  const std::vector<std::unique_ptr<cli::Verb>> verbs = cli::AllVerbs();
  for (const auto& verb : verbs) verb->Add(app)->callback([&verb = *verb, &options] { verb.Run(options); });
  // Set after the verbs, which would otherwise inherit it. The man page is made from this help.
  app.footer(
      "Exit status:\n"
      "  0  success\n"
      "  1  failure: an I/O error, a file that cannot be saved, or a check that failed\n"
      "  2  a command line that does not parse\n"
      "\n"
      "Examples:\n"
      "  corvane-cli split phone.sbf\n"
      "  corvane-cli info --json phone.sbf\n"
      "  corvane-cli repack phone.sbf new.sbf --remove 0 --add CG7_0x00800000.smg\n"
      "\n"
      "Run 'corvane-cli VERB --help' for the arguments and options of a verb.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return cli::kUsageExit;
  } catch (const platform::IoError& e) {
    std::fflush(stdout);
    std::cerr << "corvane-cli: " << e.Describe() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    // Texts are escaped where they are made; this keeps any other on one line too.
    std::cerr << "corvane-cli: " << platform::EscapeForMessage(e.what()) << '\n';
    return 1;
  }
  return 0;
}
