/*
 * Finds extracted CRAMFS trees that no longer match their images. ExtractedTrees looks only for
 * the folders; FindUnpackedTrees compares those with their images and keeps the trees that differ
 * or could not be compared. LeftOutTrees remembers by folder what differed, so that a later result
 * can be matched against it.
 */
#include "mainwindow/unpacked_trees.h"

#include <exception>
#include <set>
#include <system_error>

#include "cramfs_pack/folder_compare.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::mainwindow {
namespace {

bool HoldsCramfs(const std::filesystem::path& image) {
  try {
    return vdecsmg::ImageHoldsCramfs(image);
  } catch (const std::exception&) {
    return false;  // an image that cannot be read has no tree worth asking about
  }
}

}  // namespace

std::vector<ExtractedTree> ExtractedTrees(const sbf::CodeGroupTable& table, const WorkFolderOf& workFolderOf) {
  std::vector<ExtractedTree> trees;
  std::set<std::filesystem::path> seen;
  for (std::size_t row = 0; row < table.Entries.size(); ++row) {
    const sbf::TCGEntry& entry = table.Entries[row];
    if (entry.Range) continue;  // no image file of its own to extract beside
    // An empty std::function throws when called, so without one the path is left empty.
    const std::filesystem::path into = workFolderOf ? workFolderOf(entry.FileName) : std::filesystem::path();
    ExtractedTree tree{row, vdecsmg::CramfsRootFolder(entry.FileName, entry.Descriptor.CGNumber, into)};
    std::error_code ec;
    // With the error code, a folder that cannot be looked at counts as absent instead of throwing.
    // The insert fails for a folder already taken, so the lowest row keeps it.
    if (std::filesystem::is_directory(tree.folder, ec) && seen.insert(tree.folder).second) trees.push_back(tree);
  }
  return trees;
}

std::vector<UnpackedTree> FindUnpackedTrees(const sbf::CodeGroupTable& table, const std::vector<ExtractedTree>& trees,
                                            const ProgressFn& progress) {
  std::vector<UnpackedTree> unpacked;
  for (const ExtractedTree& extracted : trees) {
    // The row is not checked, so the table must still have its rows as they were when the trees
    // were found.
    const std::filesystem::path& image = table.Entries[extracted.row].FileName;
    if (!HoldsCramfs(image)) continue;
    UnpackedTree tree;
    tree.row = extracted.row;
    tree.folder = extracted.folder;
    try {
      tree.comparison = cramfs_pack::CompareFolderWithImage(tree.folder, image, tree.folder.parent_path(), progress);
    } catch (const platform::IoError& e) {
      // A failure makes Differs() true, so the tree is reported with its reason and the loop goes
      // on.
      tree.failure = e.Describe();
    } catch (const std::exception& e) {
      tree.failure = e.what();
    }
    if (tree.Differs()) unpacked.push_back(std::move(tree));
  }
  return unpacked;
}

std::string LeftOutTrees::Signature(const UnpackedTree& tree) {
  std::string signature = tree.failure;
  for (const vdecsmg::ShownComparison::Difference& d : tree.comparison.differences) signature += "\n" + d.shown.text;
  return signature;
}

bool LeftOutTrees::Contains(const UnpackedTree& tree) const {
  const auto found = trees_.find(tree.folder);
  return found != trees_.end() && found->second == Signature(tree);
}

// Replaces what was kept for the folder, so only the state left out last is matched.
void LeftOutTrees::Add(const UnpackedTree& tree) { trees_[tree.folder] = Signature(tree); }

}  // namespace corvane::mainwindow
