#pragma once
// Trees extracted from the table's CRAMFS images and edited since, but not packed back: a
// save would leave the edits out without a word. For each row whose image holds a CRAMFS
// file system and whose rootCG<n> is there (where 解析 CG puts it, or `corvane-cli
// extract`), what packing that tree would change in the image. No windows here: the
// window runs it off its thread and asks the user.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/report.h"
#include "sbf/code_group_table.h"
#include "vdecsmg/cramfs_compare.h"

namespace corvane::mainwindow {

struct UnpackedTree {
  std::size_t row = 0;
  std::filesystem::path folder;  // rootCG<n>
  vdecsmg::ShownComparison comparison;
  // Set when the tree could not be compared (it cannot be packed, the image cannot be
  // read): why, as one line. A pack would meet the same.
  std::string failure;

  bool Differs() const noexcept { return !failure.empty() || !comparison.differences.empty(); }
};

// The folder 解析 CG and 打包 CG work in for an image: empty for the image's own.
using WorkFolderOf = std::function<std::filesystem::path(const std::filesystem::path& image)>;

struct ExtractedTree {
  std::size_t row = 0;
  std::filesystem::path folder;  // rootCG<n>, a folder
};

// The rows with a folder rootCG<n> where 解析 CG puts it, in row order; a folder two rows
// share goes with the first. Reads no image: quick enough for the window's thread.
std::vector<ExtractedTree> ExtractedTrees(const sbf::CodeGroupTable& table, const WorkFolderOf& workFolderOf);

// Of those trees, the ones whose row's image holds a CRAMFS file system and differs from
// them. Progress reports each tree's comparison in turn.
std::vector<UnpackedTree> FindUnpackedTrees(const sbf::CodeGroupTable& table, const std::vector<ExtractedTree>& trees,
                                            const ProgressFn& progress);

// Trees the user chose to leave out, with what differed then: the same tree is not asked
// about again until it differs in another way.
class LeftOutTrees {
 public:
  bool Contains(const UnpackedTree& tree) const;
  void Add(const UnpackedTree& tree);
  void Clear() { trees_.clear(); }

 private:
  static std::string Signature(const UnpackedTree& tree);
  std::map<std::filesystem::path, std::string> trees_;
};

}  // namespace corvane::mainwindow
