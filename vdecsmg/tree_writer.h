#pragma once
// Writes the tree that the walk describes, event by event, through open folder handles:
// no path component is ever followed through a symbolic link, whatever the output held
// before. Progress and warnings leave from here, on the thread that runs the extraction.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/output_folder.h"
#include "platform/report.h"
#include "vdecsmg/cramfs_walker.h"
#include "vdecsmg/page_pool.h"
#include "vdecsmg/walk_event.h"

namespace corvane::vdecsmg {

class TreeWriter {
 public:
  // The longest path the host takes, its terminating NUL included. Paths are not limited
  // when every step is made relative to an open folder, but a tree the user cannot then
  // name by its path is of no use; the limit also bounds the open folder handles of the
  // writer (one per level, each level at least two bytes of path).
  static constexpr std::size_t kHostPathMax = PATH_MAX;
  static constexpr std::size_t kMaxLevels = kHostPathMax / 2;

  TreeWriter(ExtractionState& state, const std::filesystem::path& image, std::uint32_t total, PagePool& pool,
             CramfsWalker& walker, std::span<std::uint8_t> output, const ProgressFn& progress,
             const WarningFn& warning);

  // Writes what the event says. A Failure event, a damaged page and a failing output
  // call throw; an entry that cannot be written where it belongs (a link, a file where a
  // folder goes, a name or path too long for the host) is skipped with a warning, with
  // everything below it.
  void Handle(WalkEvent& event);

  // The path the root entry was written to: the folder, or the file that stands for it.
  const std::filesystem::path& Written() const noexcept { return written_; }

 private:
  struct Level {
    platform::OutputFolder folder;
    unsigned mode;                  // given to the folder when its entries are written
    std::size_t parentPathLength;   // of path_
  };

  void Pass(const WalkEvent& event);
  void BeginDirectory(const WalkEvent& event);
  void EndDirectory();
  void BeginFile(const WalkEvent& event);
  void HandlePage(const WalkEvent& event);
  void EndFile();
  void WriteSpecial(const WalkEvent& event);
  void WarnSkipped(const WalkEvent& event);

  // Puts the entry's name on path_ and returns the folder to make it in, or null (with a
  // warning) when its path would be longer than the host takes.
  const platform::OutputFolder* Enter(const std::string& name);
  void WarnBlocked(const platform::BlockedEntry& blocked);
  void Flush();
  [[noreturn]] void ThrowDamage(std::uint64_t position, const std::string& reason);
  void Finish();
  void Warn(const std::string& title, const std::string& text);

  ExtractionState& state_;
  std::filesystem::path image_;
  std::uint32_t total_;
  PagePool& pool_;
  CramfsWalker& walker_;
  std::span<std::uint8_t> output_;
  const ProgressFn& progress_;
  const WarningFn& warning_;

  platform::OutputFolder parent_;  // the image's folder, where the root goes
  std::vector<Level> levels_;      // the open folders, root first
  std::string path_;               // of the entry being written, as messages show it
  std::size_t printedPrefix_ = 0;  // bytes of path_ before the root's name
  std::size_t absolutePrefix_ = 0; // the same in the absolute form of the path
  std::filesystem::path written_;
  std::size_t skipDepth_ = 0;      // > 0 inside a directory that is not written

  platform::File out_;             // the file being written; closed while skipping one
  std::uint64_t pagesLeft_ = 0;
  std::size_t fileParentLength_ = 0;
  std::size_t filled_ = 0;         // bytes of output_ waiting to be written
};

}  // namespace corvane::vdecsmg
