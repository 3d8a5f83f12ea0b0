// corvane-cli help [VERB]: the help of the program, or of one verb, as --help prints it.

#include <iostream>
#include <memory>
#include <string>

#include "cli/help_format.h"
#include "cli/verbs.h"
#include "platform/escape.h"

namespace corvane::cli {
namespace {

// Add has to run before Run: it keeps a pointer to app, and Run searches that same app for the
// verb and for the names in its error.
class Help final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    app_ = &app;
    CLI::App* verb = app.add_subcommand("help", "Print the help of corvane-cli, or of one verb");
    verb->add_option("VERB", verb_, "The verb whose help to print");
    return verb;
  }

  void Run(const GlobalOptions&) override {
    const CLI::App* shown = nullptr;
    // Without VERB, shown stays null and HelpText prints the program's own help. An unknown name
    // throws before anything is printed.
    if (!verb_.empty()) {
      shown = FindVerb(*app_, verb_);
      if (shown == nullptr)
        throw UsageError("unknown verb " + platform::QuotedForMessage(verb_) + "; the verbs are " + VerbList(*app_));
    }
    std::cout << HelpText(*app_, shown);
  }

 private:
  const CLI::App* app_ = nullptr;
  std::string verb_;
};

}  // namespace

std::unique_ptr<Verb> HelpVerb() { return std::make_unique<Help>(); }

}  // namespace corvane::cli
