// corvane-cli extract IMAGE CG [--into DIR]: writes the CRAMFS tree of a code-group image
// to rootCG<CG> beside the image (or in DIR) and prints the path it wrote. An earlier tree (or
// file) there is renamed first (a line on stderr says where to). Entries that did not come out
// whole, or were skipped, are named one a line, and the command then exits 1 with a line that
// counts them.

#include <iostream>
#include <stdexcept>
#include <string>

#include "cli/arguments.h"
#include "cli/failure.h"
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
        "extract",
        "Write the file tree of a CRAMFS code-group image to the folder rootCG<CG> beside it (or in --into)");
    verb->add_option("IMAGE", image_, "The code-group image (.smg) holding a CRAMFS file system")
        ->required()
        ->check(PathArgument());
    verb->add_option("CG", cg_, "Code-group number 0..255, names the folder rootCG<CG>")
        ->required()
        ->check(WholeNumber())
        ->check(CLI::Range(0, 255));
    verb->add_option("--into", into_, "The folder to make rootCG<CG> in (default: the image's folder)")
        ->check(PathArgument());
    verb->add_option("--threads", threads_, "Threads that inflate pages (default: every core)")
        ->check(WholeNumber())
        ->check(CLI::Range(1u, vdecsmg::kMaxThreads));
    // For side-by-side timings in bench/ only: inflate with zlib alone, as before libdeflate.
    verb->add_flag("--zlib-only", zlibOnly_)->group("");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    ProgressBar bar("extract", options.quiet);
    const WarningPrinter warn = PrintWarnings(bar, options.quiet);
    vdecsmg::ExtractOptions extract;
    extract.threads = threads_;
    extract.into = into_;
    if (zlibOnly_) extract.engine = vdecsmg::InflateEngine::Zlib;
    extract.incomplete = [&warn](const std::string& path, const std::string& reason) {
      warn("Incomplete", path + ": " + reason);
    };
    extract.damaged = [&warn](const std::string& path, const std::string& reason) {
      warn("Damaged", path + ": " + reason);
    };
    // Said at once, also with -q: an extraction that then fails has moved it all the same.
    extract.movedAside = [](const std::filesystem::path& earlier, const std::filesystem::path& aside) {
      PrintMessage(KeptAsideText(earlier, aside));
    };
    const vdecsmg::CramfsExtraction result =
        vdecsmg::ExtractCramfsImage(image_, static_cast<std::uint8_t>(cg_), bar.Callback(), warn, extract);
    bar.Finish();
    std::cout << platform::EscapeForMessage(result.Written.string()) << '\n';
    // One line, also with -q: the tree written is not the image's whole tree.
    std::string missing;
    if (result.Incomplete > 0)
      missing = std::to_string(result.Incomplete) + (result.Incomplete == 1 ? " file incomplete" : " files incomplete");
    if (result.Skipped > 0)
      missing += (missing.empty() ? "" : " and ") + std::to_string(result.Skipped) +
                 (result.Skipped == 1 ? " entry skipped" : " entries skipped");
    if (!missing.empty())
      throw std::runtime_error(missing + " in " + platform::EscapeForMessage(result.Written.string()));
  }

 private:
  std::string image_;
  std::string into_;
  int cg_ = 0;
  unsigned threads_ = 0;
  bool zlibOnly_ = false;
};

}  // namespace

std::unique_ptr<Verb> ExtractVerb() { return std::make_unique<Extract>(); }

}  // namespace corvane::cli
