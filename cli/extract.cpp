// corvane-cli extract IMAGE CG: writes the CRAMFS tree of a code-group image to
// rootCG<CG> beside the image and prints the path it wrote.

#include <iostream>
#include <memory>
#include <string>

#include "cli/progress.h"
#include "cli/verb.h"
#include "cli/warnings.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::cli {
namespace {

struct ExtractArgs {
  std::string image;
  int cg = 0;
  unsigned threads = 0;
  bool zlibOnly = false;
};

void RunExtract(const ExtractArgs& args, const GlobalOptions& options) {
  ProgressBar bar("extract", options.quiet);
  vdecsmg::ExtractOptions extract;
  extract.threads = args.threads;
  if (args.zlibOnly) extract.engine = vdecsmg::InflateEngine::Zlib;
  std::filesystem::path written =
      vdecsmg::ExtractCramfsImage(args.image, static_cast<std::uint8_t>(args.cg), bar.Callback(), PrintWarnings(bar, options.quiet), extract);
  bar.Finish();
  std::cout << written.string() << '\n';
}

void SetupExtract(CLI::App& app, const GlobalOptions& options) {
  auto args = std::make_shared<ExtractArgs>();
  CLI::App* verb = app.add_subcommand(
      "extract", "Write the file tree of a CRAMFS code-group image to the folder rootCG<CG> beside it");
  verb->add_option("IMAGE", args->image, "The code-group image (.smg) holding a CRAMFS file system")->required();
  verb->add_option("CG", args->cg, "Code-group number 0..255, names the folder rootCG<CG>")
      ->required()
      ->check(CLI::Range(0, 255));
  verb->add_option("--threads", args->threads, "Threads that inflate pages (default: every core)")
      ->check(CLI::Range(1u, vdecsmg::kMaxThreads));
  // For side-by-side timings in bench/ only: inflate with zlib alone, as before libdeflate.
  verb->add_flag("--zlib-only", args->zlibOnly)->group("");
  verb->callback([args, &options] { RunExtract(*args, options); });
}

const VerbRegistrar registrar(SetupExtract);

}  // namespace
}  // namespace corvane::cli
