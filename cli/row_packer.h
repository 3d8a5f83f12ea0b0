#pragma once
// repack --pack N=FOLDER: FOLDER packed like row N's image and put into row N, as
// --replace puts a file there. The new images live in scratch files without a name
// (platform/scratch_file.h) for as long as the packer does, and the copy of an old image
// that lies inside the SBF file while it is packed like: nothing is left behind, whatever
// ends the run.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/warnings.h"
#include "cramfs_pack/pack_cramfs.h"
#include "platform/file.h"
#include "sbf/code_group_table.h"

namespace corvane::cli {

class RowPacker {
 public:
  // Scratch files go to folder. best and reuse: as pack's --best and the opposite of its --no-reuse.
  RowPacker(std::filesystem::path folder, bool best, bool reuse, bool quiet);

  // What a pack made of a row.
  struct Packed {
    std::size_t row = 0;
    std::string caption;  // of the row: CG34
    std::string folder;
    cramfs_pack::PackSummary summary;  // the new image's size, the old one's, what was kept of it
  };

  // Packs and replaces; row is valid. A row whose image holds no CRAMFS file system is
  // refused (vdecsmg::NoCramfsError) before anything is packed.
  // warning tells of overlapping load addresses, as for --replace, and of what the pack meets.
  Packed Pack(sbf::CodeGroupTable& table, std::size_t row, const std::string& source, const WarningPrinter& warning);

  // Whether the row's image is one this packer made.
  bool Made(const sbf::TCGEntry& entry) const;

 private:
  // The row's image as a file of its own: its file, or a copy of its bytes in copy.
  std::filesystem::path ImageOf(const sbf::TCGEntry& entry, std::optional<platform::File>& copy);

  std::filesystem::path folder_;
  bool best_;
  bool reuse_;
  bool quiet_;
  std::vector<platform::File> scratch_;
};

}  // namespace corvane::cli
