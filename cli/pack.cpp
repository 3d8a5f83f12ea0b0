// corvane-cli pack FOLDER IMAGE [--like ORIGINAL] [--name NAME]: a CRAMFS image of a
// folder, written to IMAGE, whose path is printed.

#include <iostream>
#include <memory>
#include <string>

#include "cli/progress.h"
#include "cli/verb.h"
#include "cli/warnings.h"
#include "cramfs_pack/pack_cramfs.h"

namespace corvane::cli {
namespace {

struct PackArgs {
  std::string folder;
  std::string image;
  std::string like;
  std::string name;
};

void RunPack(const PackArgs& args, const CLI::App& verb, const GlobalOptions& options) {
  cramfs_pack::PackOptions pack;
  if (verb.count("--like") > 0) pack.Like = args.like;
  if (verb.count("--name") > 0) pack.VolumeName = args.name;
  ProgressBar bar("pack", options.quiet);
  cramfs_pack::PackCramfsImage(args.folder, args.image, pack, bar.Callback(), PrintWarnings(bar, options.quiet));
  bar.Finish();
  std::cout << args.image << '\n';
}

void SetupPack(CLI::App& app, const GlobalOptions& options) {
  auto args = std::make_shared<PackArgs>();
  CLI::App* verb = app.add_subcommand("pack", "Write a CRAMFS image of a folder");
  verb->add_option("FOLDER", args->folder, "The folder to pack")->required()->check(CLI::ExistingDirectory);
  verb->add_option("IMAGE", args->image, "The image file to write; replaced only when complete")->required();
  verb->add_option("--like", args->like,
                   "The image FOLDER was extracted from: entries it has keep its type, mode, owner and group "
                   "(links and devices come back), the image its volume name, edition and prefix")
      ->type_name("ORIGINAL");
  verb->add_option("--name", args->name, "Volume name, at most 16 bytes (default \"Compressed\")")
      ->check([](const std::string& name) {
        return name.size() <= 16 ? std::string() : std::string("a volume name holds at most 16 bytes");
      });
  verb->callback([args, verb, &options] { RunPack(*args, *verb, options); });
}

const VerbRegistrar registrar(SetupPack);

}  // namespace
}  // namespace corvane::cli
