// corvane-cli build OUT.sbf IMAGE... [--json]: a new SBF file from image files, in table
// order, with the standard header.

#include <iostream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/path_text.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"

namespace corvane::cli {
namespace {

// Add binds the options to the members by reference and CLI11 fills them while parsing, so the
// object has to stay alive from Add until Run has finished.
class Build final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "build",
        "Build an SBF file, with the standard header, from code-group image files (CG<n>_0x<addr>.smg, "
        "RDL<n>_0x<addr>.smg)");
    verb->add_option("OUT", out_, "The SBF file to write")->required()->check(PathArgument());
    verb->add_option("IMAGE", images_,
                     "Image files; they go in table order (RDL entries, then code groups by number), whatever "
                     "order they are given in")
        ->required()
        ->check(PathArgument());
    verb->add_flag("--json", json_, "Print what was written as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    // These three can throw a usage error, so they come before the images are read and before OUT
    // is written.
    const sbf::ClockFn clock = SaveClockArgument();
    RefuseOutAmongInputs(out_, images_);
    RefuseOutThatIsNoSbf(out_);
    sbf::CodeGroupTable table;
    ProgressBar bar("build", options.quiet);
    // Takes the bar, so it is declared after it and destroyed before it.
    WarningLog warnings(bar, options.quiet);
    // The assembly reads every byte anyway, so the checksums are taken there: one pass.
    for (const auto& image : images_) {
      try {
        // Adds one image to the table; the same warning log serves here and in the assembly below.
        sbf::AddCodeGroup(table, platform::PathFromUtf8(image), sbf::ChecksumTiming::AtAssembly, warnings.Printer());
      } catch (...) {
        // Passes the failure on together with the path of the image being added, since several may
        // have been given.
        RethrowConcerning(image);
      }
    }
    const std::vector<sbf::TCGDescriptor> saved =
        sbf::AssembleSBF(table, platform::PathFromUtf8(out_), bar.Callback(), warnings.Printer(), clock);
    // The bar is ended before JSON goes to standard output; when the assembly throws, neither step
    // is reached.
    bar.Finish();
    if (!json_) return;
    Json json = Json::object();
    PutSaved(json, out_, table, saved, [](const sbf::TCGEntry& row) { return platform::Utf8Of(row.FileName); });
    // Kept() is read only after the assembly, so that warnings from both adding and assembling are
    // in the findings.
    PutFindings(json, WrittenFindings({}, warnings.Kept()));
    PrintJson(std::cout, json);
  }

 private:
  std::string out_;
  std::vector<std::string> images_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> BuildVerb() { return std::make_unique<Build>(); }

}  // namespace corvane::cli
