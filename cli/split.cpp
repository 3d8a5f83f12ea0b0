// corvane-cli split SBF [--json]: split an SBF file into its working folder and list the table.

#include <iostream>

#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/table_output.h"
#include "cli/verb.h"
#include "cli/warnings.h"
#include "platform/escape.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"

namespace corvane::cli {
namespace {

void Setup(CLI::App& app, const GlobalOptions& options) {
  auto* cmd = app.add_subcommand("split", "Split an SBF file into the folder SMG beside it; list its code groups");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("SBF", *path, "The SBF file")->required();
  cmd->add_flag("--json", *json, "Print the table as JSON");
  cmd->callback([path, json, &options] {
    sbf::CodeGroupTable table;
    ProgressBar bar("split", options.quiet);
    const sbf::SplitOutcome outcome = sbf::SplitSBF(table, *path, bar.Callback(), PrintWarnings(bar, options.quiet));
    bar.Finish();
    if (*json)
      PrintJson(std::cout, SplitJson(*path, table, outcome));
    else
      PrintTable(std::cout, table);
    if (outcome.CutShort())
      throw sbf::SbfError(platform::EscapeForMessage(*path) + " is cut short: its blocks need " + std::to_string(outcome.claimedSize) +
                          " bytes but it holds " + std::to_string(outcome.fileSize) +
                          "; the images of the last code groups are incomplete.");
  });
}

const VerbRegistrar registrar(Setup);

}  // namespace
}  // namespace corvane::cli
