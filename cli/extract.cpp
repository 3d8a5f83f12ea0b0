// corvane-cli extract IMAGE CG: writes the CRAMFS tree of a code-group image to
// rootCG<CG> beside the image and prints that folder's path.

#include <iostream>
#include <memory>
#include <string>

#include "cli/progress.h"
#include "cli/verb.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::cli {
namespace {

struct ExtractArgs {
  std::string image;
  int cg = 0;
};

void RunExtract(const ExtractArgs& args, const GlobalOptions& options) {
  ProgressBar bar("extract", options.quiet);
  auto warning = [&](const std::string& title, const std::string& text) {
    if (options.quiet) return;
    bar.Finish();
    std::cerr << "warning: " << title << ": " << text << '\n';
  };
  auto cg = static_cast<std::uint8_t>(args.cg);
  vdecsmg::ExtractCramfsImage(args.image, cg, bar.Callback(), warning);
  bar.Finish();
  std::cout << vdecsmg::CramfsRootFolder(args.image, cg).string() << '\n';
}

void SetupExtract(CLI::App& app, const GlobalOptions& options) {
  auto args = std::make_shared<ExtractArgs>();
  CLI::App* verb = app.add_subcommand(
      "extract", "Write the file tree of a CRAMFS code-group image to the folder rootCG<CG> beside it");
  verb->add_option("IMAGE", args->image, "The code-group image (.smg) holding a CRAMFS file system")->required();
  verb->add_option("CG", args->cg, "Code-group number 0..255, names the folder rootCG<CG>")
      ->required()
      ->check(CLI::Range(0, 255));
  verb->callback([args, &options] { RunExtract(*args, options); });
}

const VerbRegistrar registrar(SetupExtract);

}  // namespace
}  // namespace corvane::cli
