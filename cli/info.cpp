// corvane-cli info SBF [--json]: what an SBF file holds and whether it is sound.
// Reads the file once and writes nothing. Exit 0 when every check holds (warnings
// allowed), 1 when any fails.

#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "platform/escape.h"
#include "sbf/code_group_table.h"
#include "sbf/inspect.h"
#include "sbf/sbf_error.h"

namespace corvane::cli {
namespace {

template <typename T>
std::string OrDash(const std::optional<T>& v, std::string (*show)(T)) {
  return v ? show(*v) : "-";
}

std::string ShowIndex(std::size_t i) { return std::to_string(i); }

void PrintText(std::ostream& out, const std::string& path, const sbf::SbfReport& r) {
  using std::setw;
  out << "file      " << path << '\n' << "size      " << r.fileSize << " bytes\n";
  for (const auto& t : r.headerTexts) {
    out << (&t == &r.headerTexts.front() ? "header    " : "          ") << std::left << setw(10) << t.name
        << std::right << setw(4) << t.offset << "  " << (t.text ? '"' + *t.text + '"' : "(not printable)") << '\n';
  }
  out << "          flag       718  " << (r.headerFlag ? std::to_string(*r.headerFlag) : "-") << '\n';
  out << "count     " << int{r.count} << " (byte 769: " << int{r.countHigh} << ")\n";

  if (!r.descriptors.empty()) {
    out << "\ndescriptors\n"
        << "    #  offset  Tag   CG  RDL  Class  StartAddr  EndAddr   ImageHeader                       "
           "Checksum  image  Mode  block\n";
    for (const auto& info : r.descriptors) {
      const sbf::TCGDescriptor& d = info.descriptor;
      const std::string header = sbf::HexBytesText(d.ImageHeader);
      out << setw(5) << info.index << setw(8) << info.offset << setw(5) << int{d.Tag} << setw(5) << int{d.CGNumber}
          << setw(5) << int{d.RDLNumber} << setw(7) << int{d.Class} << "  " << sbf::HexText(d.StartAddr) << "   "
          << sbf::HexText(d.EndAddr) << "  " << header << "  " << std::left << setw(8) << sbf::HexText16(d.Checksum) << "  "
          << setw(5) << OrDash(info.imageChecksum, sbf::HexText16) << std::right << setw(6) << d.Mode << setw(7)
          << OrDash(info.block, ShowIndex) << '\n';
    }
  }
  if (!r.blocks.empty()) {
    out << "\nblocks\n"
        << "    #  offset  BlockLength  BlockAddress  BlockSum  computed  descriptors\n";
    for (const auto& b : r.blocks) {
      std::string owners;
      for (std::size_t k : b.descriptors) owners += (owners.empty() ? "" : " ") + std::to_string(k);
      out << setw(5) << b.index << setw(8) << b.offset << setw(13) << b.blockLength << "  "
          << sbf::HexText(b.blockAddress) << "      " << std::left << setw(8) << OrDash(b.storedSum, sbf::HexText)
          << "  " << setw(8) << OrDash(b.computedSum, sbf::HexText) << "  " << owners << std::right << '\n';
    }
  }

  out << '\n';
  for (const auto& f : r.findings)
    out << sbf::SeverityName(f.severity) << ": " << sbf::CheckName(f.check) << ": " << f.text << '\n';
  const std::size_t errors = r.Count(sbf::SbfSeverity::Error), warnings = r.Count(sbf::SbfSeverity::Warning);
  if (errors == 0)
    out << "sound: every check holds" << (warnings ? ", " + std::to_string(warnings) + " warning(s)" : "") << '\n';
  else
    out << "not sound: " << errors << " check(s) failed, " << warnings << " warning(s)\n";
}

class Info final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("info", "Show what an SBF file holds and check it; writes nothing");
    verb->add_option("SBF", path_, "The SBF file")->required();
    verb->add_flag("--json", json_, "Print the report as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    ProgressBar bar("info", options.quiet);
    const sbf::SbfReport report = sbf::InspectSBF(path_, bar.Callback());
    bar.Finish();
    if (json_)
      PrintJson(std::cout, ReportJson(path_, report));
    else
      PrintText(std::cout, path_, report);
    std::cout.flush();
    if (!report.Sound())
      throw sbf::SbfError(platform::EscapeForMessage(path_) + " is not sound: " +
                          std::to_string(report.Count(sbf::SbfSeverity::Error)) + " check(s) failed");
  }

 private:
  std::string path_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> InfoVerb() { return std::make_unique<Info>(); }

}  // namespace corvane::cli
