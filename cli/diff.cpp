// corvane-cli diff A B [--json]: what differs between two SBF files, down to the entries
// of the CRAMFS file systems their code groups hold, read where they lie; or between two
// CRAMFS images, entry by entry. The kind of each file is told by its content. Writes
// nothing. As cmp(1) and diff(1): exit 0 when nothing differs, 1 when something does, 2
// for any trouble (a usage error, a file that cannot be read, a failed write).

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/diff_json.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "sbf/compare.h"
#include "sbf/layout.h"
#include "vdecsmg/cramfs_compare.h"
#include "vdecsmg/cramfs_superblock.h"

namespace corvane::cli {
namespace {

// One line of the result, whatever it concerns.
struct Line {
  std::string kind;
  std::optional<std::string> caption, path, field;
  std::optional<std::size_t> indexA, indexB;
  std::optional<std::uint64_t> offsetA, offsetB;
  std::optional<std::string> a, b;  // values; none on a side that has none
  std::string text;
};

const char* KindName(sbf::SbfDifference::Kind kind) {
  using K = sbf::SbfDifference::Kind;
  switch (kind) {
    case K::HeaderText: return "header-text";
    case K::HeaderBytes: return "header-bytes";
    case K::OnlyInA: return "row-only-in-a";
    case K::OnlyInB: return "row-only-in-b";
    case K::Moved: return "row-order";
    case K::Field: return "row-field";
    case K::ImageBytes: return "image-bytes";
    case K::Block: return "block-field";
    case K::TrailingBytes: return "trailing-bytes";
  }
  return "unknown";
}

Line LineOf(const sbf::SbfDifference& d, const sbf::SbfRowComparison* row) {
  using K = sbf::SbfDifference::Kind;
  Line line{KindName(d.kind), {}, {}, {}, {}, {}, d.offsetA, d.offsetB, {}, {}, d.text};
  if (!d.field.empty()) line.field = d.field;
  if (row != nullptr) {
    line.caption = row->caption;
    line.indexA = row->indexA;
    line.indexB = row->indexB;
  }
  if (d.kind != K::OnlyInB) line.a = d.a;
  if (d.kind != K::OnlyInA) line.b = d.b;
  return line;
}

// The entries of two CRAMFS images compared: a row of both SBF files, or two image files.
struct Trees {
  std::optional<std::string> caption;
  std::optional<std::size_t> indexA, indexB;
  vdecsmg::CramfsComparison comparison;
};

// An entry's line, made when it is printed: its path may be long, and there may be an
// entry's line for every entry of both images.
Line LineOf(Trees& trees, const vdecsmg::EntryDifference& d) {
  using K = vdecsmg::EntryDifference::Kind;
  const vdecsmg::ShownDifference shown = trees.comparison.Show(d);
  Line line{d.kind == K::Removed  ? "entry-removed"
            : d.kind == K::Added  ? "entry-added"
            : d.kind == K::Hidden ? "entries-hidden"
                                  : "entry-changed",
            trees.caption,
            shown.path,
            {},
            trees.indexA,
            trees.indexB,
            d.offsetA,
            d.offsetB,
            {},
            {},
            trees.caption ? *trees.caption + ": " + shown.text : shown.text};
  if (d.kind == K::Changed) line.field = d.field;
  if (d.kind != K::Added) line.a = shown.a;
  if (d.kind != K::Removed) line.b = shown.b;
  return line;
}

// A line of the result, in a few bytes: one of the lines made whole, or an entry's
// difference of one of the trees.
struct Item {
  static constexpr std::uint32_t kLine = UINT32_MAX;
  std::uint32_t trees = kLine;  // kLine: lines_[index]
  std::uint32_t index = 0;
};

struct Finding {
  std::string severity, check;
  std::optional<std::uint64_t> offset;
  std::string message;
};

class Diff final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("diff",
                                        "Show what differs between two SBF files, down to the files in their CRAMFS "
                                        "code groups, or between two CRAMFS images; writes nothing");
    verb->add_option("A", paths_[0], "The first file: an SBF file or a CRAMFS image")
        ->required()
        ->check(PathArgument());
    verb->add_option("B", paths_[1], "The second file, of the same kind")->required()->check(PathArgument());
    verb->add_flag("--json", json_, "Print the differences as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    for (int s = 0; s < 2; ++s) files_[s] = platform::File::OpenRead(platform::PathFromUtf8(paths_[s]));
    const bool images[2] = {IsCramfsImage(0), IsCramfsImage(1)};
    if (images[0] != images[1])
      throw UsageError(QuotedForMessage(0) + " is " + KindText(0, images[0]) + ", " + QuotedForMessage(1) + " " +
                       KindText(1, images[1]) + ": diff compares two SBF files or two CRAMFS images");
    ProgressBar bar("diff", options.quiet);
    if (images[0])
      CompareImages(bar);
    else
      CompareSbf(bar);
    bar.Finish();
    Print(options.quiet);
    if (items_.empty()) return;
    differ_ = true;
    // With -q the exit code alone says it.
    if (!options.quiet)
      PrintMessage(paths_[0] + " and " + paths_[1] + " differ: " + std::to_string(items_.size()) + " difference(s)");
  }

  int Outcome() const noexcept override { return differ_ ? 1 : 0; }
  int TroubleExit() const noexcept override { return kUsageExit; }

 private:
  // A CRAMFS superblock where extraction looks for one, whether corvane reads it or not.
  bool IsCramfsImage(int s) { return vdecsmg::OpenCramfs(*files_[s]).IsCramfsImage(); }
  // A file that is no image is compared as an SBF file, damaged or not; beside an image it
  // is named as what it is.
  std::string KindText(int s, bool image) {
    if (image) return "a CRAMFS image";
    const std::optional<sbf::NotSbf> notSbf = sbf::CheckSbfForm(*files_[s]);
    return notSbf ? "neither an SBF file nor a CRAMFS image (" + notSbf->why + ")" : "an SBF file";
  }
  std::string QuotedForMessage(int s) const { return platform::QuotedForMessage(paths_[s]); }

  void Add(Line line) {
    items_.push_back({Item::kLine, static_cast<std::uint32_t>(lines_.size())});
    lines_.push_back(std::move(line));
  }

  void CompareSbf(ProgressBar& bar) {
    const sbf::SbfComparison comparison =
        sbf::CompareSBF(platform::PathFromUtf8(paths_[0]), platform::PathFromUtf8(paths_[1]), bar.Callback());
    for (int s = 0; s < 2; ++s) {
      fileSizes_[s] = comparison.files[s].fileSize;
      for (const sbf::SbfFinding& f : comparison.files[s].findings)
        findings_[s].push_back(
            {std::string(sbf::SeverityName(f.severity)), std::string(sbf::CheckName(f.check)), f.offset, f.text});
    }
    for (const sbf::SbfDifference& d : comparison.header) Add(LineOf(d, nullptr));
    for (const sbf::SbfRowComparison& row : comparison.rows) {
      for (const sbf::SbfDifference& d : row.differences) Add(LineOf(d, &row));
      if (row.imagesDiffer) CompareRowTrees(row);
    }
    for (const sbf::SbfDifference& d : comparison.trailing) Add(LineOf(d, nullptr));
  }

  // Rows whose images differ and hold CRAMFS in both files: which entries differ.
  void CompareRowTrees(const sbf::SbfRowComparison& row) {
    const vdecsmg::ImageInFile images[2] = {{&*files_[0], row.imageA->offset, row.imageA->End(),
                                             platform::PathFromUtf8(paths_[0] + " (" + row.caption + ")")},
                                            {&*files_[1], row.imageB->offset, row.imageB->End(),
                                             platform::PathFromUtf8(paths_[1] + " (" + row.caption + ")")}};
    vdecsmg::OpenedCramfs opened[2];
    for (int s = 0; s < 2; ++s) {
      opened[s] = vdecsmg::OpenCramfs(*images[s].file, images[s].start, images[s].end);
      if (!opened[s].HoldsCramfs()) return;
    }
    bool readable = true;
    for (int s = 0; s < 2; ++s) {
      if (opened[s].Readable()) continue;
      findings_[s].push_back({"error", std::string(vdecsmg::CheckName(vdecsmg::CramfsCheck::NotCramfs)),
                              images[s].start,
                              row.caption + ": " + vdecsmg::FlagRefusalText(*opened[s].refusal, images[s].name)});
      readable = false;
    }
    if (!readable) return;
    AddTrees({row.caption, row.indexA, row.indexB, vdecsmg::CompareCramfsImages(images[0], images[1])});
  }

  // Two CRAMFS image files: their bytes, then their entries where the bytes differ.
  void CompareImages(ProgressBar& bar) {
    vdecsmg::ImageInFile images[2];
    for (int s = 0; s < 2; ++s) {
      fileSizes_[s] = files_[s]->Size();
      images[s] = {&*files_[s], 0, fileSizes_[s], platform::PathFromUtf8(paths_[s])};
    }
    vdecsmg::CramfsFilesComparison comparison = vdecsmg::CompareCramfsFiles(images[0], images[1], bar.Callback());
    if (!comparison.firstDifference) return;
    const std::uint64_t at = *comparison.firstDifference;
    Add({"image-bytes",
         {},
         {},
         {},
         {},
         {},
         at,
         at,
         std::to_string(fileSizes_[0]),
         std::to_string(fileSizes_[1]),
         comparison.bytesText});
    AddTrees({{}, {}, {}, std::move(comparison.entries)});
  }

  void AddTrees(Trees trees) {
    for (int s = 0; s < 2; ++s)
      for (const vdecsmg::ListingProblem& p : s == 0 ? trees.comparison.problemsA : trees.comparison.problemsB)
        findings_[s].push_back({"error", std::string(vdecsmg::CheckName(p.check)), p.offset,
                                trees.caption ? *trees.caption + ": " + p.text : p.text});
    // Kept, with both listings, only while lines are to be made from it.
    if (trees.comparison.differences.empty()) return;
    for (std::size_t k = 0; k < trees.comparison.differences.size(); ++k)
      items_.push_back({static_cast<std::uint32_t>(trees_.size()), static_cast<std::uint32_t>(k)});
    trees_.push_back(std::move(trees));
  }

  Line LineAt(const Item& item) {
    if (item.trees == Item::kLine) return lines_[item.index];
    Trees& trees = trees_[item.trees];
    return LineOf(trees, trees.comparison.differences[item.index]);
  }

  void Print(bool quiet) {
    // Damage says how far the comparison could go: told on stderr, also with -q.
    for (int s = 0; s < 2; ++s)
      for (const Finding& f : findings_[s])
        PrintMessage(paths_[s] + ": " + f.severity + ": " + f.check + ": " + f.message);
    // JSON is data asked for; the lines are what -q keeps quiet.
    if (json_) {
      PrintJsonStreamed(
          std::cout, Head(), "differences",
          [&](const auto& put) {
            for (const Item& item : items_) put(DifferenceJson(LineAt(item)));
          },
          Json::object());
    } else if (!quiet) {
      for (const Item& item : items_) std::cout << LineAt(item).text << '\n';
    }
    std::cout.flush();
  }

  Json Head() const {
    Json files = Json::array();
    for (int s = 0; s < 2; ++s) {
      Json findings = Json::array();
      for (const Finding& f : findings_[s]) findings.push_back(FindingJson(f.severity, f.check, f.offset, f.message));
      Json file = {{"file", paths_[s]}, {"fileSize", fileSizes_[s]}};
      PutFindings(file, std::move(findings));
      files.push_back(std::move(file));
    }
    return {{"files", std::move(files)}, {"same", items_.empty()}, {"differenceCount", items_.size()}};
  }

  static Json DifferenceJson(const Line& l) {
    auto side = [&l](const std::optional<std::string>& value, std::optional<std::size_t> index,
                     std::optional<std::uint64_t> offset) -> Json {
      if (!value) return nullptr;
      Json typed = DiffValueJson(l.kind, l.field, *value);
      Json hex = typed.is_string() ? HexUnlessUtf8(*value) : Json(nullptr);
      return {{"index", index ? Json(*index) : Json(nullptr)},
              {"offset", offset ? Json(*offset) : Json(nullptr)},
              {"value", std::move(typed)},
              {"valueHex", std::move(hex)}};
    };
    auto orNull = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    return {{"kind", l.kind},
            {"caption", orNull(l.caption)},
            {"path", orNull(l.path)},
            {"pathHex", l.path ? HexUnlessUtf8(*l.path) : Json(nullptr)},
            {"field", DiffFieldJson(l.kind, l.field)},
            {"a", side(l.a, l.indexA, l.offsetA)},
            {"b", side(l.b, l.indexB, l.offsetB)},
            {"message", l.text}};
  }

  std::string paths_[2];
  bool json_ = false;
  std::optional<platform::File> files_[2];  // open until the lines are printed: entries' lines read from them
  std::uint64_t fileSizes_[2] = {0, 0};
  std::vector<Finding> findings_[2];
  std::vector<Line> lines_;
  std::vector<Trees> trees_;
  std::vector<Item> items_;
  bool differ_ = false;
};

}  // namespace

std::unique_ptr<Verb> DiffVerb() { return std::make_unique<Diff>(); }

}  // namespace corvane::cli
