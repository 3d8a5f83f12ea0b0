// corvane-cli split SBF: split an SBF file into its working folder and list the table.

#include <iostream>

#include "cli/progress.h"
#include "cli/table_output.h"
#include "cli/verb.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"

namespace corvane::cli {
namespace {

void Setup(CLI::App& app, const GlobalOptions& options) {
  auto* cmd = app.add_subcommand("split", "Split an SBF file into the folder SMG beside it; list its code groups");
  auto path = std::make_shared<std::string>();
  cmd->add_option("SBF", *path, "The SBF file")->required();
  cmd->callback([path, &options] {
    sbf::CodeGroupTable table;
    ProgressBar bar("split", options.quiet);
    const sbf::SplitOutcome outcome = sbf::SplitSBF(table, *path, bar.Callback());
    bar.Finish();
    PrintTable(std::cout, table);
    if (outcome.CutShort())
      throw sbf::SbfError(*path + " is cut short: its blocks need " + std::to_string(outcome.claimedSize) +
                          " bytes but it holds " + std::to_string(outcome.fileSize) +
                          "; the images of the last code groups are incomplete.");
  });
}

const VerbRegistrar registrar(Setup);

}  // namespace
}  // namespace corvane::cli
