// corvane-cli extract IMAGE CG: writes the CRAMFS tree of a code-group image to
// rootCG<CG> beside the image and prints the path it wrote.

#include <iostream>
#include <string>

#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/escape.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::cli {
namespace {

class Extract final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "extract", "Write the file tree of a CRAMFS code-group image to the folder rootCG<CG> beside it");
    verb->add_option("IMAGE", image_, "The code-group image (.smg) holding a CRAMFS file system")
        ->required()
        ->check(PathArgument());
    verb->add_option("CG", cg_, "Code-group number 0..255, names the folder rootCG<CG>")
        ->required()
        ->check(WholeNumber())
        ->check(CLI::Range(0, 255));
    verb->add_option("--threads", threads_, "Threads that inflate pages (default: every core)")
        ->check(WholeNumber())
        ->check(CLI::Range(1u, vdecsmg::kMaxThreads));
    // For side-by-side timings in bench/ only: inflate with zlib alone, as before libdeflate.
    verb->add_flag("--zlib-only", zlibOnly_)->group("");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    ProgressBar bar("extract", options.quiet);
    vdecsmg::ExtractOptions extract;
    extract.threads = threads_;
    if (zlibOnly_) extract.engine = vdecsmg::InflateEngine::Zlib;
    std::filesystem::path written = vdecsmg::ExtractCramfsImage(image_, static_cast<std::uint8_t>(cg_), bar.Callback(),
                                                                PrintWarnings(bar, options.quiet), extract);
    bar.Finish();
    std::cout << platform::EscapeForMessage(written.string()) << '\n';
  }

 private:
  std::string image_;
  int cg_ = 0;
  unsigned threads_ = 0;
  bool zlibOnly_ = false;
};

}  // namespace

std::unique_ptr<Verb> ExtractVerb() { return std::make_unique<Extract>(); }

}  // namespace corvane::cli
