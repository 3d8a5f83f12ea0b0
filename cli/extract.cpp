// corvane-cli extract IMAGE [CG] | SBF ROW [--into DIR] [--json]: writes the CRAMFS tree of
// a code-group image, or of the image a row of an SBF file holds (read where it lies), to
// rootCG<n> beside the file (or in DIR) and prints the path it wrote. An earlier tree (or
// file) there is renamed first (a line on stderr says where to). Entries that did not come
// out whole are named one a line, also with --quiet, skipped ones are warned of, and the
// command then exits 1 with a line that counts them.

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "cli/sbf_row.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "platform/escape.h"
#include "platform/path_text.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::cli {
namespace {

using platform::QuotedForMessage;

// What to extract: the image and the number its folder rootCG<n> takes.
struct Source {
  vdecsmg::ImageInside image;
  std::uint8_t cgNumber = 0;
  std::optional<SbfRow> row;
};

// The code-group number an image's name carries (CG34_0x00400000.smg: 34), by the name
// rules of build; an RDL entry's image takes 255, its descriptor's CGNumber, as the
// window names its folder.
std::uint8_t CgNumberOfName(const std::string& image) {
  try {
    const sbf::ImageName name = sbf::ReadImageName(platform::PathFromUtf8(image));
    return name.rdl ? 255 : name.number;
  } catch (const sbf::SbfError&) {
    throw UsageError("the name of " + QuotedForMessage(image) +
                     " carries no code-group number (CG<n>_0x<address>...): give the number, as in corvane-cli "
                     "extract " +
                     platform::EscapeForMessage(image) + " 34");
  }
}

std::uint8_t CgNumber(const std::string& text) {
  const bool number = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!number || std::stoi(text) > 255)
    throw UsageError("NUMBER: " + QuotedForMessage(text) + " is no code-group number (0 to 255)");
  return static_cast<std::uint8_t>(std::stoi(text));
}

class Extract final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "extract",
        "Write the file tree of a CRAMFS code-group image, or of a row of an SBF file, to the folder rootCG<n> "
        "beside it (or in --into)");
    verb->add_option("FILE", file_,
                     "A code-group image (.smg) holding a CRAMFS file system, or an SBF file, whose row NUMBER is "
                     "read where it lies")
        ->required()
        ->check(PathArgument());
    verb->add_option("NUMBER", number_,
                     "For an image: the code-group number n of the folder rootCG<n> (default: the one its name "
                     "carries, as CG34_0x00400000.smg carries 34). For an SBF file: the row to extract (from 0, as "
                     "split and info number them); n is its code group's")
        ->check(WholeNumber());
    verb->add_option("--into", into_, "The folder to make rootCG<n> in (default: the folder of FILE)")
        ->type_name("DIR")
        ->check(PathArgument());
    verb->add_option("--threads", threads_, "Threads that inflate pages (default: every core)")
        ->type_name("N")
        ->check(WholeNumber())
        ->check(NumberFrom(1, vdecsmg::kMaxThreads));
    verb->add_flag("--json", json_, "Print what was written, moved aside and incomplete as JSON");
    // For side-by-side timings in bench/ only: inflate with zlib alone, as before libdeflate.
    verb->add_flag("--zlib-only", zlibOnly_)->group("");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    Source source;
    try {
      source = Find();
    } catch (...) {
      RethrowConcerning(file_);
    }
    ProgressBar bar("extract", options.quiet);
    WarningLog warnings(bar, options.quiet);
    vdecsmg::ExtractOptions extract;
    extract.threads = threads_;
    extract.into = platform::PathFromUtf8(into_);
    if (zlibOnly_) extract.engine = vdecsmg::InflateEngine::Zlib;
    Written written;
    // What did not come out whole is told whatever --quiet says: the tree is not the image's.
    extract.incomplete = [&](const std::string& path, const std::string& reason) {
      bar.Finish();
      if (!json_) PrintMessage("error: incomplete: " + path + ": " + reason);
      written.incomplete.push_back({"incomplete", path, reason});
    };
    // Files that are not the image's are told whatever --quiet says: the tree is not its tree.
    extract.damaged = [&](const std::string& path, const std::string& reason) {
      bar.Finish();
      if (!json_) PrintMessage("error: damaged: " + path + ": " + reason);
      written.incomplete.push_back({"damaged", path, reason});
    };
    // Said at once, also with -q: an extraction that then fails has moved it all the same.
    extract.movedAside = [&](const std::filesystem::path& earlier, const std::filesystem::path& aside) {
      bar.Finish();
      PrintMessage(KeptAsideText(earlier, aside));
      written.folder = earlier;
      written.movedAside = aside;
    };
    vdecsmg::CramfsExtraction result;
    try {
      result = vdecsmg::ExtractCramfsImage(source.image, source.cgNumber, bar.Callback(), warnings.Printer(), extract);
    } catch (...) {
      RethrowConcerning(file_);
    }
    bar.Finish();
    written.path = platform::Utf8Of(result.written);
    if (json_) {
      Json json = {{"file", file_},
                   {"row", source.row ? RowJson(source.row->index, source.row->entry) : Json(nullptr)},
                   {"cgNumber", source.cgNumber}};
      PutWritten(json, written);
      json["skippedCount"] = result.skipped;
      PutFindings(json, WrittenFindings(written, warnings.Kept()));
      PrintJson(std::cout, json);
    } else {
      std::cout << platform::EscapeForMessage(written.path) << '\n';
    }
    std::cout.flush();
    // One line, also with -q: the tree written is not the image's whole tree.
    std::string missing;
    if (result.incomplete > 0)
      missing = std::to_string(result.incomplete) + (result.incomplete == 1 ? " file incomplete" : " files incomplete");
    if (result.skipped > 0)
      missing += (missing.empty() ? "" : " and ") + std::to_string(result.skipped) +
                 (result.skipped == 1 ? " entry skipped" : " entries skipped");
    if (!missing.empty()) throw std::runtime_error(missing + " in " + platform::EscapeForMessage(written.path));
  }

 private:
  // An SBF file takes a row; any other file is an image, whose number may come from its name.
  Source Find() const {
    Source source;
    source.image.file = platform::PathFromUtf8(file_);
    if (!HasSbfForm(file_)) {
      source.cgNumber = number_ ? CgNumber(*number_) : CgNumberOfName(file_);
      return source;
    }
    if (!number_) RefuseSbfWithoutRow(file_, "extract", "extract");
    source.row = ReadCramfsRow(file_, *number_);
    source.image.start = source.row->start;
    source.image.end = source.row->end;
    source.cgNumber = source.row->entry.Descriptor.CGNumber;
    return source;
  }

  std::string file_;
  std::optional<std::string> number_;
  std::string into_;
  unsigned threads_ = 0;
  bool json_ = false;
  bool zlibOnly_ = false;
};

}  // namespace

std::unique_ptr<Verb> ExtractVerb() { return std::make_unique<Extract>(); }

}  // namespace corvane::cli
