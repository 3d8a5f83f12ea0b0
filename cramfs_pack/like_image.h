#pragma once
// pack --like: the image a folder was extracted from decides what each entry becomes.
// Where the original has an entry at the same path, the entry takes the original's
// type, mode, owner and group: a file that was a symbolic link becomes one again, its
// text the target. A file NAME.dev where the original has a device, FIFO or socket
// NAME (and no NAME.dev) becomes that again, with the number the file holds. Any other
// entry is new: its type and mode come from disk, its owner and group from the folder
// it lies in.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cramfs_pack/pack_tree.h"
#include "platform/report.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::cramfs_pack {

// Where the stored pages of a file or link come from: the image's, where they still hold
// what the folder holds, is decided page by page as the pages are packed (see old_pages.h).

// Reads at most limit bytes of the regular file being looked at.
using ContentReader = std::function<std::string(std::size_t limit)>;

inline constexpr std::size_t kMaxLinkTarget = 4095;  // what a Linux system takes as a link target

class LikeImage {
 public:
  // Lists the original; problems it has are passed on as warnings.
  LikeImage(const std::filesystem::path& original, const WarningFn& warning);
  // Stays where it is made: the folders refer to the listing.
  LikeImage(const LikeImage&) = delete;
  LikeImage& operator=(const LikeImage&) = delete;

  const vdecsmg::CramfsSuperblock& Superblock() const noexcept { return superblock_; }
  // The bytes in front of the original's file system (its 4096-byte prefix), or none.
  const std::vector<std::uint8_t>& Prefix() const noexcept { return prefix_; }
  const std::filesystem::path& Path() const noexcept { return path_; }
  // Where its file system starts in the file, and where the image ends.
  std::uint64_t Base() const noexcept { return prefix_.size(); }
  std::uint64_t End() const noexcept { return end_; }

  // Decides what the entry found on disk at path (from the root of the folder) becomes.
  // parent is the folder it lies in as it goes into the image (null for the root);
  // diskPath is where it is on disk, for messages. A file or link that stays what the
  // original has there gets that entry's place in the listing as its node.old.
  void Apply(PackNode& node, const std::string& path, const PackNode* parent, const ContentReader& read,
             const std::filesystem::path& diskPath) const;

  // The entry that node.old names.
  const vdecsmg::EntryWords& Old(std::uint32_t at) const noexcept { return listing_.entries[at].entry; }
  // By place in the listing: whether the entry's data is an earlier entry's (the same
  // offset: stored once for both).
  std::vector<bool> SharedData() const;

 private:
  // The entry at path, by its place in the listing, or none.
  std::optional<std::uint32_t> Find(const std::string& path) const;

  std::filesystem::path path_;
  vdecsmg::CramfsSuperblock superblock_;
  std::vector<std::uint8_t> prefix_;
  std::uint64_t end_ = 0;
  vdecsmg::CramfsListing listing_;  // a tree of names: a deep tree costs its names, not a path per entry
  vdecsmg::ListedFolders folders_;
  WarningFn warning_;
};

}  // namespace corvane::cramfs_pack
