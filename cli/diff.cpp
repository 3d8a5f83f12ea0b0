// corvane-cli diff A.sbf B.sbf [--json]: what differs between two SBF files, down to the
// entries of the CRAMFS file systems their code groups hold, read where they lie. Writes
// nothing. As cmp(1) and diff(1): exit 0 when nothing differs, 1 when something does, 2
// for any trouble (a usage error, a file that cannot be read, a failed write).

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "sbf/compare.h"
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

Line LineOf(const vdecsmg::EntryDifference& d, const sbf::SbfRowComparison& row) {
  using K = vdecsmg::EntryDifference::Kind;
  Line line{d.kind == K::Removed ? "entry-removed"
            : d.kind == K::Added ? "entry-added"
                                 : "entry-changed",
            row.caption,
            d.path,
            {},
            row.indexA,
            row.indexB,
            d.offsetA,
            d.offsetB,
            {},
            {},
            row.caption + ": " + d.text};
  if (d.kind == K::Changed) line.field = d.field;
  if (d.kind != K::Added) line.a = d.a;
  if (d.kind != K::Removed) line.b = d.b;
  return line;
}

struct Finding {
  std::string severity, check;
  std::optional<std::uint64_t> offset;
  std::string message;
};

class Diff final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "diff",
        "Show what differs between two SBF files, down to the files in their CRAMFS code groups; writes nothing");
    verb->add_option("A", paths_[0], "The first SBF file")->required()->check(PathArgument());
    verb->add_option("B", paths_[1], "The second SBF file")->required()->check(PathArgument());
    verb->add_flag("--json", json_, "Print the differences as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    Compare(options);
    Print(options.quiet);
    if (lines_.empty()) return;
    differ_ = true;
    // With -q the exit code alone says it.
    if (!options.quiet)
      PrintMessage(paths_[0] + " and " + paths_[1] + " differ: " + std::to_string(lines_.size()) + " difference(s)");
  }

  int Outcome() const noexcept override { return differ_ ? 1 : 0; }
  int TroubleExit() const noexcept override { return kUsageExit; }

 private:
  void Compare(const GlobalOptions& options) {
    ProgressBar bar("diff", options.quiet);
    const sbf::SbfComparison comparison = sbf::CompareSBF(paths_[0], paths_[1], bar.Callback());
    bar.Finish();
    for (int s = 0; s < 2; ++s) {
      fileSizes_[s] = comparison.files[s].fileSize;
      for (const sbf::SbfFinding& f : comparison.files[s].findings)
        findings_[s].push_back(
            {std::string(sbf::SeverityName(f.severity)), std::string(sbf::CheckName(f.check)), f.offset, f.text});
    }
    for (const sbf::SbfDifference& d : comparison.header) lines_.push_back(LineOf(d, nullptr));
    platform::File a = platform::File::OpenRead(paths_[0]);
    platform::File b = platform::File::OpenRead(paths_[1]);
    for (const sbf::SbfRowComparison& row : comparison.rows) {
      for (const sbf::SbfDifference& d : row.differences) lines_.push_back(LineOf(d, &row));
      if (row.imagesDiffer) CompareTrees(row, a, b);
    }
    for (const sbf::SbfDifference& d : comparison.trailing) lines_.push_back(LineOf(d, nullptr));
  }

  // Rows whose images differ and hold CRAMFS in both files: which entries differ.
  void CompareTrees(const sbf::SbfRowComparison& row, platform::File& a, platform::File& b) {
    const vdecsmg::ImageInFile images[2] = {
        {&a, row.imageA->offset, row.imageA->End(), paths_[0] + " (" + row.caption + ")"},
        {&b, row.imageB->offset, row.imageB->End(), paths_[1] + " (" + row.caption + ")"}};
    vdecsmg::OpenedCramfs opened[2];
    for (int s = 0; s < 2; ++s) {
      opened[s] = vdecsmg::OpenCramfs(*images[s].file, images[s].start, images[s].end);
      if (!opened[s].HoldsCramfs()) return;
    }
    bool readable = true;
    for (int s = 0; s < 2; ++s) {
      if (opened[s].Readable()) continue;
      findings_[s].push_back({"error", "cramfs", images[s].start,
                              row.caption + ": " + vdecsmg::FlagRefusalText(*opened[s].Refusal, images[s].name)});
      readable = false;
    }
    if (!readable) return;
    const vdecsmg::CramfsComparison trees = vdecsmg::CompareCramfsImages(images[0], images[1]);
    for (const vdecsmg::EntryDifference& d : trees.differences) lines_.push_back(LineOf(d, row));
    for (int s = 0; s < 2; ++s)
      for (const vdecsmg::ListingProblem& p : s == 0 ? trees.problemsA : trees.problemsB)
        findings_[s].push_back({"error", p.Check, p.Offset, row.caption + ": " + p.Text});
  }

  void Print(bool quiet) {
    // Damage says how far the comparison could go: told on stderr, also with -q.
    for (int s = 0; s < 2; ++s)
      for (const Finding& f : findings_[s])
        PrintMessage(paths_[s] + ": " + f.severity + ": " + f.check + ": " + f.message);
    // JSON is data asked for; the lines are what -q keeps quiet.
    if (json_) {
      PrintJson(std::cout, ToJson());
    } else if (!quiet) {
      for (const Line& line : lines_) std::cout << line.text << '\n';
    }
    std::cout.flush();
  }

  Json ToJson() const {
    Json files = Json::array();
    for (int s = 0; s < 2; ++s) {
      Json findings = Json::array();
      for (const Finding& f : findings_[s]) findings.push_back(FindingJson(f.severity, f.check, f.offset, f.message));
      Json file = {{"file", paths_[s]}, {"fileSize", fileSizes_[s]}};
      PutFindings(file, std::move(findings));
      files.push_back(std::move(file));
    }
    auto side = [](const std::optional<std::string>& value, std::optional<std::size_t> index,
                   std::optional<std::uint64_t> offset) -> Json {
      if (!value) return nullptr;
      return {{"index", index ? Json(*index) : Json(nullptr)},
              {"offset", offset ? Json(*offset) : Json(nullptr)},
              {"value", *value},
              {"valueHex", HexUnlessUtf8(*value)}};
    };
    auto orNull = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json differences = Json::array();
    for (const Line& l : lines_)
      differences.push_back({{"kind", l.kind},
                             {"caption", orNull(l.caption)},
                             {"path", orNull(l.path)},
                             {"pathHex", l.path ? HexUnlessUtf8(*l.path) : Json(nullptr)},
                             {"field", orNull(l.field)},
                             {"a", side(l.a, l.indexA, l.offsetA)},
                             {"b", side(l.b, l.indexB, l.offsetB)},
                             {"message", l.text}});
    return {{"files", std::move(files)},
            {"same", lines_.empty()},
            {"differenceCount", lines_.size()},
            {"differences", std::move(differences)}};
  }

  std::string paths_[2];
  bool json_ = false;
  std::uint64_t fileSizes_[2] = {0, 0};
  std::vector<Finding> findings_[2];
  std::vector<Line> lines_;
  bool differ_ = false;
};

}  // namespace

std::unique_ptr<Verb> DiffVerb() { return std::make_unique<Diff>(); }

}  // namespace corvane::cli
