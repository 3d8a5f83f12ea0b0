#pragma once
// The walk over one CRAMFS tree: the extraction state, the open image with the
// one buffer of the extraction, and ExtractCramfsNode.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/callbacks.h"
#include "vdecsmg/cramfs_records.h"
#include "vdecsmg/image_window.h"

namespace corvane::vdecsmg {

// Lives for one extraction; nothing of it outlives the extraction.
struct ExtractionState {
  std::string OutputRoot;           // the image's folder; the root folder is made in it
  std::uint64_t CramfsBase = 0;     // where the file system starts in the image: 0 or 4096
  std::uint64_t ImageFileSize = 0;  // for the "Read Beyond EOF" test
  std::uint64_t NodeCount = 0;      // entries finished so far
};

// The image opened for reading, with the extraction's one 1 MiB buffer carved into
// a window for entry lists, a window for file data, room for one pointer table and
// an output area that collects inflated pages into large writes.
class CramfsImage {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;
  static constexpr std::size_t kListWindowSize = 64 << 10;
  static constexpr std::size_t kPointerTableSize = 16 << 10;  // 4096 pages of a 24-bit size
  static constexpr std::size_t kOutputSize = 256 << 10;
  static constexpr std::size_t kDataWindowSize = kBufferSize - kListWindowSize - kPointerTableSize - kOutputSize;
  static_assert(kPointerTableSize == ((std::size_t{1} << 24) / kPageSize) * kPointerSize);
  static_assert(kOutputSize % kPageSize == 0 && kDataWindowSize >= kPointerTableSize);

  explicit CramfsImage(const std::filesystem::path& path);

  const std::filesystem::path& Path() const noexcept { return file_.Path(); }
  std::uint64_t Size() const noexcept { return size_; }
  platform::File& File() noexcept { return file_; }
  ImageWindow& Lists() noexcept { return lists_; }
  ImageWindow& Data() noexcept { return data_; }
  std::span<std::uint8_t> PointerTable() noexcept { return {buffer_.get() + kListWindowSize, kPointerTableSize}; }
  std::span<std::uint8_t> Output() noexcept {
    return {buffer_.get() + kListWindowSize + kPointerTableSize, kOutputSize};
  }
  BlockInflater& Inflater() noexcept { return inflater_; }

 private:
  platform::File file_;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  ImageWindow lists_;
  ImageWindow data_;
  BlockInflater inflater_;
};

// Appends "/" and name to path, or name alone to an empty path or one ending in "/".
void AppendPathName(std::string& path, const std::string& name);
// parent and name joined the same way.
std::string JoinPath(const std::string& parent, const std::string& name);

// Writes one entry into parentFolder, and for a directory its whole subtree. The walk
// keeps its open directories on a list of its own, not on the call stack, so a
// deliberately deep image cannot exhaust the stack. total is the superblock's file
// count; 0 reports 100 after every entry.
void ExtractCramfsNode(ExtractionState& state, CramfsImage& image, const TFSEntry& entry,
                       const std::string& parentFolder, std::uint32_t total, const ProgressFn& Progress,
                       const WarningFn& Warning);

}  // namespace corvane::vdecsmg
