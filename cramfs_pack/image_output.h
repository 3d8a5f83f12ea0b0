#pragma once
// The image file as pack writes it. File data is streamed through one staging buffer
// from where the entry lists end; a file's pointer table, reserved as zeros in front of
// its pages, is patched in once they are all compressed; the head (superblock and
// entry lists) and a prefix are written last, at their places. Every write is
// positioned, so the file's own position never matters.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.h"

namespace corvane::cramfs_pack {

class ImageOutput {
 public:
  static constexpr std::size_t kStagingSize = 1 << 20;
  // How much is written before the disk is asked to start writing it.
  static constexpr std::uint64_t kWritebackStep = 8 * kStagingSize;

  // base: where the file system starts in the file; start: where, counted from the
  // start of the file system, the stream begins.
  ImageOutput(platform::File& file, std::uint64_t base, std::uint64_t start);

  // Where the next streamed byte goes, from the start of the file system.
  std::uint64_t Position() const noexcept { return stagedAt_ + staged_; }
  void Append(std::span<const std::uint8_t> bytes);
  void AppendZeros(std::size_t n);
  // Overwrites streamed bytes at a position from the start of the file system.
  void Patch(std::uint64_t at, std::span<const std::uint8_t> bytes);
  // Writes what is staged; every kWritebackStep bytes, hands what was written to the disk
  // in the background, so that the flush before the rename has little left to wait for.
  void Flush();
  // Writes bytes at a position from the start of the file.
  void WriteAt(std::uint64_t fileOffset, std::span<const std::uint8_t> bytes);

 private:
  platform::File& file_;
  std::uint64_t base_;
  std::unique_ptr<std::uint8_t[]> staging_;
  std::uint64_t stagedAt_;  // where the staged bytes go, from the start of the file system
  std::size_t staged_ = 0;
  std::uint64_t pushed_;  // what was handed to the disk ends here, from the start of the file system
};

}  // namespace corvane::cramfs_pack
