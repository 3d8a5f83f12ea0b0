// corvane-cli build OUT.sbf IMAGE...: a new SBF file from image files.

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"

namespace corvane::cli {
namespace {

class Build final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "build", "Build an SBF file from code-group image files (CG<n>_0x<addr>.smg, RDL<n>_0x<addr>.smg)");
    verb->add_option("OUT", out_, "The SBF file to write")->required()->check(PathArgument());
    verb->add_option("IMAGE", images_, "Image files, added in the order given")->required()->check(PathArgument());
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    const sbf::ClockFn clock = SaveClockArgument();
    RefuseOutAmongInputs(out_, images_);
    RefuseOutThatIsNoSbf(out_);
    sbf::CodeGroupTable table;
    ProgressBar bar("build", options.quiet);
    const WarningPrinter warning = PrintWarnings(bar, options.quiet);
    // The assembly reads every byte anyway, so the checksums are taken there: one pass.
    for (const auto& image : images_) sbf::AddCodeGroup(table, image, sbf::ChecksumTiming::AtAssembly, warning);
    sbf::AssembleSBF(table, out_, bar.Callback(), warning, clock);
  }

 private:
  std::string out_;
  std::vector<std::string> images_;
};

}  // namespace

std::unique_ptr<Verb> BuildVerb() { return std::make_unique<Build>(); }

}  // namespace corvane::cli
