// corvane-cli info SBF [--json]: what an SBF file holds and whether it is sound.
// Reads the file once and writes nothing. Exit 0 when every check holds (warnings
// allowed), 1 when any fails.

#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/text_table.h"
#include "cli/verbs.h"
#include "platform/escape.h"
#include "platform/path_text.h"
#include "sbf/code_group_table.h"
#include "sbf/inspect.h"
#include "sbf/sbf_error.h"

namespace corvane::cli {
namespace {

// T is deduced from both arguments, so show must take exactly the type the optional holds. Only an
// absent value becomes "-"; a present 0 is shown as a number.
template <typename T>
std::string OrDash(const std::optional<T>& v, std::string (*show)(T)) {
  return v ? show(*v) : "-";
}

// Gives OrDash one function to point at: std::to_string is overloaded, so its name alone would not
// settle T.
std::string ShowIndex(std::size_t i) { return std::to_string(i); }

// The header area, the count, the descriptors and the blocks.
void PrintLayout(std::ostream& out, const sbf::SbfInspection& r) {
  using std::setw;
  // t must stay a reference, because the label "header" goes to the row whose address is that of
  // the first element; a copy would never match it.
  for (const auto& t : r.headerTexts) {
    out << (&t == &r.headerTexts.front() ? "header    " : "          ") << std::left << setw(10) << t.name << std::right
        << setw(4) << t.offset << "  " << (t.text ? '"' + *t.text + '"' : "(not printable)") << '\n';
  }
  // The spaces are counted to line up with the rows above: ten for the label, ten for the name,
  // four for the offset, then two.
  out << "          flag       718  " << (r.headerFlag ? std::to_string(*r.headerFlag) : "-") << '\n';
  // The braces turn both values into int, since a stream prints a one-byte integer as a character.
  out << "count     " << int{r.count} << " (byte 769: " << int{r.countHigh} << ")\n";

  using Align = TextTable::Align;
  // With no descriptors the heading goes too, not only the rows; the blocks below do the same.
  if (!r.descriptors.empty()) {
    TextTable table({{"#", Align::Right},
                     {"offset", Align::Right},
                     {"Tag", Align::Right},
                     {"CG", Align::Right},
                     {"RDL", Align::Right},
                     {"Class", Align::Right},
                     {"StartAddr", Align::Left},
                     {"EndAddr", Align::Left},
                     {"ImageHeader", Align::Left},
                     {"Checksum", Align::Left},
                     {"image", Align::Left},
                     {"Mode", Align::Right},
                     {"block", Align::Right}},
                    4);
    for (const auto& info : r.descriptors) {
      const sbf::TCGDescriptor& d = info.descriptor;
      // The cells follow the thirteen columns above by position alone, so a column added or moved
      // there must be added or moved here. "Checksum" is the descriptor's own value and "image"
      // the one found for the image, side by side to compare.
      table.Add({std::to_string(info.index), std::to_string(info.offset), std::to_string(d.Tag),
                 std::to_string(d.CGNumber), std::to_string(d.RDLNumber), std::to_string(d.Class),
                 sbf::HexText(d.StartAddr), sbf::HexText(d.EndAddr), sbf::HexBytesText(d.ImageHeader),
                 sbf::HexText16(d.Checksum), OrDash(info.imageChecksum, sbf::HexText16),
                 std::to_string(unsigned{d.Mode}), OrDash(info.block, ShowIndex)});
    }
    out << "\ndescriptors\n";
    table.Print(out);
  }
  if (!r.blocks.empty()) {
    TextTable table({{"#", Align::Right},
                     {"offset", Align::Right},
                     {"BlockLength", Align::Right},
                     {"BlockAddress", Align::Left},
                     {"BlockSum", Align::Left},
                     {"computed", Align::Left},
                     {"descriptors", Align::Left}},
                    4);
    for (const auto& b : r.blocks) {
      std::string owners;
      // A block used by descriptors 0 and 2 shows "0 2"; one that no descriptor uses gets an empty
      // cell.
      for (std::size_t k : b.descriptors) owners += (owners.empty() ? "" : " ") + std::to_string(k);
      table.Add({std::to_string(b.index), std::to_string(b.offset), std::to_string(b.blockLength),
                 sbf::HexText(b.blockAddress), OrDash(b.storedSum, sbf::HexText), OrDash(b.computedSum, sbf::HexText),
                 owners});
    }
    out << "\nblocks\n";
    table.Print(out);
  }
}

void PrintText(std::ostream& out, const std::string& path, const sbf::SbfInspection& r) {
  out << "file      " << platform::EscapeForMessage(path) << '\n' << "size      " << r.fileSize << " bytes\n";
  // A file that is not SBF has no layout to show, so its report is the name, the size, the
  // findings and the verdict.
  if (r.isSbf) PrintLayout(out, r);
  out << '\n';
  for (const auto& f : r.findings)
    out << sbf::SeverityName(f.severity) << ": " << sbf::CheckName(f.check) << ": " << f.text << '\n';
  // Only errors decide the verdict. No errors and two warnings give "sound: every check holds, 2
  // warning(s)"; one error gives "not sound" whatever the warnings.
  const std::size_t errors = r.Count(sbf::SbfSeverity::Error), warnings = r.Count(sbf::SbfSeverity::Warning);
  if (errors == 0)
    out << "sound: every check holds" << (warnings ? ", " + std::to_string(warnings) + " warning(s)" : "") << '\n';
  else
    out << "not sound: " << errors << " check(s) failed, " << warnings << " warning(s)\n";
}

// Run prints the whole report first and throws afterwards, so a file that fails its checks is
// still described in full. The exception carries the failure to the caller.
class Info final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("info", "Show what an SBF file holds and check it; writes nothing");
    verb->add_option("SBF", path_, "The SBF file")->required()->check(PathArgument());
    verb->add_flag("--json", json_, "Print the report as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    ProgressBar bar("info", options.quiet);
    const sbf::SbfInspection inspection = sbf::InspectSBF(platform::PathFromUtf8(path_), bar.Callback());
    // The bar is finished before the first line of the report goes out.
    bar.Finish();
    if (json_)
      PrintJson(std::cout, InspectionJson(platform::PathFromUtf8(path_), inspection));
    else
      PrintText(std::cout, path_, inspection);
    // Flushed before the throws below, so that the report is out ahead of any message made from
    // the exception.
    std::cout.flush();
    // This test comes before Sound so that the message says why the file is not SBF instead of
    // counting checks. It relies on InspectSBF leaving at least one finding whenever isSbf is
    // false, as front() needs a list that is not empty.
    if (!inspection.isSbf) throw sbf::SbfError(inspection.findings.front().text);
    if (!inspection.Sound())
      throw sbf::SbfError(platform::EscapeForMessage(path_) + " is not sound: " +
                          std::to_string(inspection.Count(sbf::SbfSeverity::Error)) + " check(s) failed");
  }

 private:
  std::string path_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> InfoVerb() { return std::make_unique<Info>(); }

}  // namespace corvane::cli
