// corvane-cli pack FOLDER IMAGE [--like ORIGINAL [--no-reuse]] [--name NAME] [--best] [--json]: a
// CRAMFS image of a folder, written to IMAGE, whose path is printed; its size goes to
// stderr, beside that of ORIGINAL with what was kept of it.

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/json_output.h"
#include "cli/pack_summary.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "cli/warnings.h"
#include "cramfs_pack/pack_cramfs.h"
#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::cli {
namespace {

// Add binds the command-line options to the fields, CLI11 fills them while it parses, and Run
// reads them once the subcommand's parse is complete. The two Option pointers are set in Add, so
// Run needs Add to have come first.
class Pack final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("pack", "Write a CRAMFS image of a folder");
    verb->add_option("FOLDER", folder_, "The folder to pack")->required()->check(PathArgument());
    verb->add_option("IMAGE", image_, "The image file to write; replaced only when complete")
        ->required()
        ->check(PathArgument());
    // The option is kept because --no-reuse needs it below and Run asks its count() whether it was
    // given.
    like_ = verb->add_option("--like", likeValue_,
                             "The image FOLDER was extracted from: entries it has keep its type, mode, owner and "
                             "group (links and devices come back), the image its volume name, edition and prefix, and "
                             "what did not change its stored pages")
                ->type_name("ORIGINAL")
                ->check(PathArgument());
    name_ = verb->add_option("--name", nameValue_, "Volume name, at most 16 bytes (default \"Compressed\")")
                ->type_name("NAME")
                ->check([](const std::string& name) {
                  // CLI11 takes an empty string as valid and any other as the error text. size()
                  // counts bytes, not letters: eight two-byte UTF-8 letters fill the 16.
                  return name.size() <= 16 ? std::string() : std::string("a volume name holds at most 16 bytes");
                });
    verb->add_flag("--best", best_,
                   "Store each page in the smallest stream libdeflate's levels 10 to 12 and zlib's level 9 make "
                   "of it: a smaller image, at many times the CPU (with --like, ORIGINAL's stored page is kept "
                   "where it holds the same bytes and is no longer)");
    verb->add_flag("--no-reuse", noReuse_,
                   "With --like: compress every page anew instead of keeping ORIGINAL's stored pages of the files "
                   "whose bytes did not change")
        ->needs(like_);
    verb->add_flag("--json", json_, "Print what was written as JSON");
    return verb;
  }

  void Run(const GlobalOptions& options) override {
    // What was not given stays at PackOptions' own default. Only reuse is set in every run, and it
    // is true without --like, as --no-reuse cannot be given alone.
    cramfs_pack::PackOptions pack;
    if (like_->count() > 0) pack.like = platform::PathFromUtf8(likeValue_);
    if (name_->count() > 0) pack.volumeName = nameValue_;
    if (best_) pack.compression = cramfs_pack::Effort::Best;
    pack.reuse = !noReuse_;
    ProgressBar bar("pack", options.quiet);
    WarningLog warnings(bar, options.quiet);
    const cramfs_pack::PackSummary summary = cramfs_pack::PackCramfsImage(
        platform::PathFromUtf8(folder_), platform::PathFromUtf8(image_), pack, bar.Callback(), warnings.Printer());
    // Ends the bar's line before the summary goes to the same stream; otherwise the summary would
    // follow on behind the bar.
    bar.Finish();
    // Escaped here because PrintPackSummary prints old and the image path as they come and escapes
    // only the folder. No value means a pack like no image, and the summary then leaves out the
    // comparison.
    std::optional<std::string> old;
    if (pack.like) old = platform::EscapeForMessage(likeValue_);
    PrintPackSummary(folder_, platform::EscapeForMessage(image_), summary, old, options.quiet);
    // stdout gets either the escaped path or the JSON object, never both.
    if (!json_) {
      std::cout << platform::EscapeForMessage(image_) << '\n';
      return;
    }
    Written written;
    written.path = image_;
    Json json = {{"folder", folder_}, {"like", pack.like ? Json(likeValue_) : Json(nullptr)}};
    PutWritten(json, written);
    json["writtenSize"] = summary.imageSize;
    // Null, not 0, without --like, so that a reader can tell a missing old image from an empty
    // one.
    json["oldImageSize"] = pack.like ? Json(summary.likeSize) : Json(nullptr);
    json["entryCount"] = summary.entries;
    json["pageCount"] = summary.pages;
    PutReuse(json, pack.like ? &summary : nullptr);
    PutFindings(json, WrittenFindings(written, warnings.Kept()));
    PrintJson(std::cout, json);
  }

 private:
  std::string folder_;
  std::string image_;
  std::string likeValue_;
  std::string nameValue_;
  CLI::Option* like_ = nullptr;
  CLI::Option* name_ = nullptr;
  bool best_ = false;
  bool json_ = false;
  bool noReuse_ = false;
};

}  // namespace

std::unique_ptr<Verb> PackVerb() { return std::make_unique<Pack>(); }

}  // namespace corvane::cli
