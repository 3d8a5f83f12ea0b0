// corvane-cli build OUT.sbf IMAGE...: a new SBF file from image files.

#include <vector>

#include "cli/progress.h"
#include "cli/verb.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"

namespace corvane::cli {
namespace {

struct BuildArgs {
  std::string out;
  std::vector<std::string> images;
};

void Setup(CLI::App& app, const GlobalOptions& options) {
  auto* cmd = app.add_subcommand("build", "Build an SBF file from code-group image files (CG<n>_0x<addr>.smg, RDL<n>_0x<addr>.smg)");
  auto args = std::make_shared<BuildArgs>();
  cmd->add_option("OUT", args->out, "The SBF file to write")->required();
  cmd->add_option("IMAGE", args->images, "Image files, added in the order given")->required();
  cmd->callback([args, &options] {
    sbf::CodeGroupTable table;
    // The assembly reads every byte anyway, so the checksums are taken there: one pass.
    for (const auto& image : args->images) sbf::AddCodeGroup(table, image, sbf::ChecksumTiming::AtAssembly);
    ProgressBar bar("build", options.quiet);
    sbf::AssembleSBF(table, args->out, bar.Callback());
  });
}

const VerbRegistrar registrar(Setup);

}  // namespace
}  // namespace corvane::cli
