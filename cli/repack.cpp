// corvane-cli repack SBF OUT.sbf [--add IMAGE | --remove N | --replace N=IMAGE |
// --pack N=FOLDER]... [--best] [--no-reuse] [--json]
// Reads the table of SBF, applies the edits in the order given, assembles. The images
// are read straight out of SBF: no working folder is made, read or changed.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/pack_summary.h"
#include "cli/progress.h"
#include "cli/row_packer.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/escape.h"
#include "platform/path_text.h"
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
      std::string path = edit.text.substr(eq + 1);
      if (const std::string refused = PathArgument()(path); !refused.empty()) throw UsageError(option + ": " + refused);
      return {edit.kind, option, RowNumber(row, option), row, std::move(path)};
    }
  }
  throw UsageError("unknown edit");
}

// What --pack made of a row, for the JSON report; nothing for the other edits.
std::optional<RowPacker::Packed> Apply(const ParsedEdit& edit, sbf::CodeGroupTable& table, RowPacker& packer,
                                       const WarningPrinter& warning) {
  if (edit.kind == EditKind::Add) {
    try {
      sbf::AddCodeGroup(table, platform::PathFromUtf8(edit.image), sbf::ChecksumTiming::AtAssembly, warning);
    } catch (...) {
      RethrowConcerning(edit.image);
    }
    return std::nullopt;
  }
  if (!table.ValidIndex(edit.row))
    throw UsageError(edit.option + ": there is no row " + std::to_string(edit.row) + ": " +
                     RowsThereAre(table.EntryCount()));
  if (edit.kind == EditKind::Remove) {
    sbf::RemoveCodeGroup(table, edit.row);
  } else if (edit.kind == EditKind::Pack) {
    return packer.Pack(table, static_cast<std::size_t>(edit.row), edit.image, warning);
  } else {
    try {
      sbf::ReplaceCodeGroup(table, edit.row, platform::PathFromUtf8(edit.image), warning);
    } catch (...) {
      RethrowConcerning(edit.image);
    }
  }
  return std::nullopt;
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
    verb->add_flag("--json", json_, "Print what was written as JSON");
    verb->add_flag("--no-reuse", noReuse_,
                   "Pack each --pack folder as pack --no-reuse does: every page compressed anew, none of the old "
                   "image's kept");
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
    if (!std::filesystem::equivalent(platform::PathFromUtf8(out_), platform::PathFromUtf8(in_), same))
      RefuseOutThatIsNoSbf(out_);
    sbf::CodeGroupTable table;
    try {
      sbf::ReadSBFTable(table, platform::PathFromUtf8(in_));
    } catch (...) {
      RethrowConcerning(in_);
    }
    ProgressBar bar("build", options.quiet);
    WarningLog warnings(bar, options.quiet);
    // Scratch files go where OUT goes, which needs the room anyway.
    const std::filesystem::path outFolder = platform::PathFromUtf8(out_).parent_path();
    RowPacker packer(outFolder.empty() ? std::filesystem::path(".") : outFolder, best_, !noReuse_, options.quiet);
    std::vector<RowPacker::Packed> packed;
    for (const ParsedEdit& edit : edits)
      if (auto made = Apply(edit, table, packer, warnings.Printer())) packed.push_back(*made);
    const std::vector<sbf::TCGDescriptor> saved =
        sbf::AssembleSBF(table, platform::PathFromUtf8(out_), bar.Callback(), warnings.Printer(), clock);
    bar.Finish();
    if (!json_) return;
    Json json = {{"file", in_}};
    PutSaved(json, out_, table, saved, [&packer](const sbf::TCGEntry& row) -> std::optional<std::string> {
      if (row.Range || packer.Made(row)) return std::nullopt;
      return platform::Utf8Of(row.FileName);
    });
    // Each --pack in the order given; its row is named by caption, as later edits may move it.
    Json packs = Json::array();
    for (const RowPacker::Packed& p : packed) {
      Json pack = {{"caption", p.caption},
                   {"folder", p.folder},
                   {"imageSize", p.summary.imageSize},
                   {"oldImageSize", p.summary.likeSize}};
      PutReuse(pack, &p.summary);
      packs.push_back(std::move(pack));
    }
    json["packed"] = std::move(packs);
    PutFindings(json, WrittenFindings({}, warnings.Kept()));
    PrintJson(std::cout, json);
  }

 private:
  std::string in_;
  std::string out_;
  std::vector<Edit> edits_;
  bool best_ = false;
  bool json_ = false;
  bool noReuse_ = false;
};

}  // namespace

std::unique_ptr<Verb> RepackVerb() { return std::make_unique<Repack>(); }

}  // namespace corvane::cli
