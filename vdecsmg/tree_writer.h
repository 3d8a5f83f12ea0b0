#pragma once
// Writes the tree that the walk describes, event by event, through open folder handles:
// no path component is ever followed through a symbolic link, whatever the output held
// before. Progress and warnings leave from here, on the thread that runs the extraction.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/host_limits.h"
#include "platform/report.h"
#include "vdecsmg/cramfs_walker.h"
#include "vdecsmg/page_pool.h"
#include "vdecsmg/report_limit.h"
#include "vdecsmg/walk_event.h"

namespace corvane::vdecsmg {

class TreeWriter {
 public:
  // The longest path the host takes, its terminating NUL included. Paths are not limited
  // when every step is made relative to an open folder, but a tree the user cannot then
  // name by its path is of no use; the limit also bounds the open folder handles of the
  // writer (one per level, each level at least two bytes of path).
  static constexpr std::size_t kHostPathMax = platform::kMaxPathBytes;
  static constexpr std::size_t kMaxLevels = kHostPathMax / 2;

  // incomplete and damaged may be empty: the entries are counted all the same.
  TreeWriter(ExtractionState& state, std::uint32_t total, PagePool& pool, CramfsWalker& walker,
             std::span<std::uint8_t> output, const ProgressFn& progress, const WarningFn& warning,
             const IncompleteFn& incomplete, const IncompleteFn& damaged);

  // Writes what the event says. A Failure event and a failing output call throw; an entry
  // that cannot be written where it belongs (a link, a file where a folder goes, a name or
  // path too long for the host) is skipped with a warning, with everything below it. A
  // file is written with each page's share of it (a short page is padded with zeros, as the
  // Linux kernel reads it, a hole is zeros, a damaged page is all zeros) and ends before a
  // page that lies past the end of the image; a file with a damaged page is reported as
  // damaged, such other files, a folder whose entry list runs past the end and an entry
  // whose name another entry of its folder has taken already as incomplete.
  void Handle(WalkEvent& event);

  // After the last event: one warning for each kind of which some were left out.
  void ReportLeftOut();

  // Reports an entry as not whole.
  void ReportIncomplete(const std::string& path, const std::string& reason);

  // The name an entry is written under: its own, or "<name>.dev" for an entry that is
  // neither a folder, a file nor a link.
  static std::string OutputName(const TFSEntry& entry);

  // The path the root entry was written to: the folder, or the file that stands for it.
  const std::filesystem::path& Written() const noexcept { return written_; }

 private:
  // What an output name in a folder was written for.
  struct Taken {
    std::string name;  // the entry's name in the image
    unsigned type;
  };
  struct Level {
    platform::FolderHandle folder;
    unsigned mode;                                 // given to the folder when its entries are written
    std::size_t parentPathLength;                  // of path_
    std::unordered_map<std::string, Taken> names;  // output names written in it, by platform::NameKey
  };

  void Pass(const WalkEvent& event);
  void BeginDirectory(const WalkEvent& event);
  void EndDirectory();
  void BeginFile(const WalkEvent& event);
  void HandlePage(const WalkEvent& event);
  void EndFile();
  void WriteSpecial(const WalkEvent& event);
  void WarnSkipped(const WalkEvent& event);

  // Puts the output name of the entry on path_ and returns the folder to make it in, or
  // null (reported) when its path would be longer than the host takes or another entry
  // of the folder was written under that name.
  const platform::FolderHandle* Enter(const std::string& name, const TFSEntry& entry);
  void WarnBlocked(const platform::BlockedEntry& blocked);
  // Appends n bytes of the page to the output, then zeros up to share bytes.
  void Put(const std::uint8_t* bytes, std::size_t n, std::size_t share);
  void Flush();
  void Finish();
  // The text is made only for warnings that are shown.
  template <typename MakeText>
  void Warn(const std::string& title, MakeText&& text);

  ExtractionState& state_;
  std::uint32_t total_;
  PagePool& pool_;
  CramfsWalker& walker_;
  std::span<std::uint8_t> output_;
  const ProgressFn& progress_;
  const WarningFn& warning_;
  const IncompleteFn& incomplete_;
  const IncompleteFn& damaged_;
  ReportLimit limit_;

  platform::FolderHandle parent_;   // the image's folder, where the root goes
  std::vector<Level> levels_;       // the open folders, root first
  std::string path_;                // of the entry being written, as messages show it
  std::size_t printedPrefix_ = 0;   // bytes of path_ before the root's name
  std::size_t absolutePrefix_ = 0;  // the same in the absolute form of the path
  std::filesystem::path written_;
  std::size_t skipDepth_ = 0;  // > 0 inside a directory that is not written

  platform::File out_;  // the file being written; closed while skipping one
  std::uint64_t pagesLeft_ = 0;
  std::uint64_t fileSize_ = 0;   // as its entry gives it
  std::uint64_t fileBytes_ = 0;  // of it written or left as a hole so far
  bool endsInHole_ = false;      // the file is to be made longer by a hole at its end
  std::uint64_t pageIndex_ = 0;  // of the next page
  std::string fileProblem_;      // the first thing found wrong with the file's pages but damage
  std::string fileDamage_;       // the first damaged page: "page N: why"
  std::uint64_t damagedPages_ = 0;
  std::size_t fileParentLength_ = 0;
  std::size_t filled_ = 0;  // bytes of output_ waiting to be written
};

}  // namespace corvane::vdecsmg
