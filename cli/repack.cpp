// corvane-cli repack SBF OUT.sbf [--add IMAGE | --remove N | --replace N=IMAGE |
// --pack N=FOLDER]... [--best]
// Reads the table of SBF, applies the edits in the order given, assembles. The images
// are read straight out of SBF: no working folder is made, read or changed.

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/row_packer.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/escape.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/split.h"

namespace corvane::cli {
namespace {

using platform::QuotedForMessage;

enum class EditKind { Add, Remove, Replace, Pack };

struct Edit {
  EditKind kind;
  std::string text;  // as given on the command line
};

// An edit checked for its form: a row number where one is needed, a path where one is.
struct ParsedEdit {
  EditKind kind;
  std::string option;
  std::ptrdiff_t row = -1;
  std::string rowText;
  std::string image;  // or, for --pack, the folder
};

std::ptrdiff_t RowNumber(const std::string& text, const std::string& option) {
  std::ptrdiff_t index = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (ec != std::errc() || end != text.data() + text.size() || index < 0)
    throw UsageError(option + ": " + QuotedForMessage(text) + " is not a row number (rows are numbered from 0)");
  return index;
}

// Every edit's form is checked before anything is read or written.
ParsedEdit Parse(const Edit& edit) {
  switch (edit.kind) {
    case EditKind::Add: return {edit.kind, "--add", -1, {}, edit.text};
    case EditKind::Remove: return {edit.kind, "--remove", RowNumber(edit.text, "--remove"), edit.text, {}};
    case EditKind::Replace:
    case EditKind::Pack: {
      const bool pack = edit.kind == EditKind::Pack;
      const std::string option = pack ? "--pack" : "--replace";
      auto eq = edit.text.find('=');
      if (eq == std::string::npos || eq + 1 == edit.text.size())
        throw UsageError(option + ": expected " + (pack ? "N=FOLDER" : "N=IMAGE") + ", got " +
                         QuotedForMessage(edit.text));
      const std::string row = edit.text.substr(0, eq);
      return {edit.kind, option, RowNumber(row, option), row, edit.text.substr(eq + 1)};
    }
  }
  throw UsageError("unknown edit");
}

void Apply(const ParsedEdit& edit, sbf::CodeGroupTable& table, RowPacker& packer, const WarningPrinter& warning) {
  if (edit.kind == EditKind::Add) {
    sbf::AddCodeGroup(table, edit.image, sbf::ChecksumTiming::AtAssembly, warning);
    return;
  }
  if (!table.ValidIndex(edit.row)) {
    const std::uint32_t rows = table.EntryCount();
    throw UsageError(edit.option + ": there is no row " + std::to_string(edit.row) + ": " +
                     (rows == 0   ? std::string("the table has no rows")
                      : rows == 1 ? std::string("the only row is 0")
                                  : "the rows are 0 to " + std::to_string(rows - 1)));
  }
  if (edit.kind == EditKind::Remove)
    sbf::RemoveCodeGroup(table, edit.row);
  else if (edit.kind == EditKind::Pack)
    packer.Pack(table, static_cast<std::size_t>(edit.row), edit.image, warning);
  else
    sbf::ReplaceCodeGroup(table, edit.row, edit.image, warning);
}

class Repack final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("repack", "Edit the table of an SBF file and write a new SBF file");
    verb->add_option("SBF", in_, "The SBF file to read (only read; no working folder is made)")
        ->required()
        ->check(PathArgument());
    verb->add_option("OUT", out_, "The SBF file to write")->required()->check(PathArgument());
    // The edits keep their command-line order across the three options.
    auto record = [this](EditKind kind) {
      return [this, kind](const std::vector<std::string>& values) {
        for (const auto& v : values) edits_.push_back({kind, v});
      };
    };
    verb->add_option_function<std::vector<std::string>>("--add", record(EditKind::Add), "Add an image file")
        ->check(PathArgument())
        ->trigger_on_parse()
        ->type_name("IMAGE");
    verb->add_option_function<std::vector<std::string>>("--remove", record(EditKind::Remove),
                                                        "Remove row N (0-based, of the table at that moment)")
        ->trigger_on_parse()
        ->type_name("N");
    verb->add_option_function<std::vector<std::string>>("--replace", record(EditKind::Replace),
                                                        "Point row N at another image file")
        ->trigger_on_parse()
        ->type_name("N=IMAGE");
    verb->add_option_function<std::vector<std::string>>(
            "--pack", record(EditKind::Pack),
            "Pack FOLDER like row N's image (as pack --like does) and put the new image into row N, as --replace "
            "does; no image file is left behind")
        ->trigger_on_parse()
        ->type_name("N=FOLDER");
    verb->add_flag("--best", best_, "Pack each --pack folder as pack --best does");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    const sbf::ClockFn clock = SaveClockArgument();
    std::vector<ParsedEdit> edits;
    std::vector<std::string> images;
    for (const Edit& edit : edits_) {
      edits.push_back(Parse(edit));
      if (edits.back().kind != EditKind::Pack && !edits.back().image.empty()) images.push_back(edits.back().image);
    }
    // OUT may be SBF itself (a save replaces it only when complete), not an image it adds.
    RefuseOutAmongInputs(out_, images);
    // OUT as SBF is checked as the input SBF is, which must be one.
    std::error_code same;
    if (!std::filesystem::equivalent(out_, in_, same)) RefuseOutThatIsNoSbf(out_);
    sbf::CodeGroupTable table;
    sbf::ReadSBFTable(table, in_);
    ProgressBar bar("build", options.quiet);
    const WarningPrinter warning = PrintWarnings(bar, options.quiet);
    // Scratch files go where OUT goes, which needs the room anyway.
    const std::filesystem::path outFolder = std::filesystem::path(out_).parent_path();
    RowPacker packer(outFolder.empty() ? std::filesystem::path(".") : outFolder, best_, options.quiet);
    for (const ParsedEdit& edit : edits) Apply(edit, table, packer, warning);
    sbf::AssembleSBF(table, out_, bar.Callback(), warning, clock);
  }

 private:
  std::string in_;
  std::string out_;
  std::vector<Edit> edits_;
  bool best_ = false;
};

}  // namespace

std::unique_ptr<Verb> RepackVerb() { return std::make_unique<Repack>(); }

}  // namespace corvane::cli
