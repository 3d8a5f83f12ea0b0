// corvane-cli split SBF [--into DIR] [--json]: split an SBF file into its working folder
// (SMG beside it, or in DIR) and list the table.

#include <iostream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/table_output.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/path_text.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"

namespace corvane::cli {
namespace {

// CLI11 writes the parsed arguments straight into the fields below, so Run counts on parsing being
// done. It splits first and reports afterwards: the progress bar is ended, then comes the note on
// a folder set aside, then the table as text or JSON, and only then the failure of a split that
// was cut short.
class Split final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "split", "Split an SBF file into the folder SMG beside it (or in --into); list its code groups");
    verb->add_option("SBF", path_, "The SBF file")->required()->check(PathArgument());
    verb->add_option("--into", into_, "The folder to make SMG in (default: the SBF file's folder)")
        ->type_name("DIR")
        ->check(PathArgument());
    verb->add_flag("--json", json_, "Print the table as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    sbf::CodeGroupTable table;
    ProgressBar bar("split", options.quiet);
    std::vector<Warning> warnings;
    // The printer holds a reference to bar, which is declared before it and so outlives it.
    const WarningPrinter print = PrintWarnings(bar, options.quiet);
    const std::filesystem::path path = platform::PathFromUtf8(path_);
    const sbf::SplitOutcome outcome = sbf::SplitSBF(
        table, path, bar.Callback(),
        [&](const std::string& title, const std::string& text) {
          // Kept whether or not print shows it, since the JSON report lists warnings under --quiet
          // too.
          warnings.emplace_back(title, text);
          print(title, text);
        },
        platform::PathFromUtf8(into_));
    bar.Finish();
    if (!outcome.movedAside.empty()) PrintMessage(KeptAsideText(table.WorkingFolder, outcome.movedAside));
    if (json_)
      PrintJson(std::cout, SplitJson(path, table, outcome, warnings));
    else
      PrintTable(std::cout, table);
    // Thrown after the table is out, so a split that was cut short still shows its rows and the
    // run fails all the same.
    if (outcome.CutShort()) throw sbf::SbfError(outcome.CutShortText(path));
  }

 private:
  std::string path_;
  std::string into_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> SplitVerb() { return std::make_unique<Split>(); }

}  // namespace corvane::cli
