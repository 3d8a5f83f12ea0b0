#pragma once
// A read buffer over the image: serves byte ranges from one piece of the extraction's
// memory and refills it from the file only when a range is not in it. The image is
// never held whole; each buffer reads ahead up to its capacity.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.h"

namespace corvane::vdecsmg {

class ImageReadBuffer {
 public:
  ImageReadBuffer(platform::File& image, std::uint64_t imageSize, std::span<std::uint8_t> area) noexcept
      : image_(image), imageSize_(imageSize), area_(area) {}

  // The bytes at file position pos: min(want, capacity, bytes left in the file)
  // of them, fewer only if the file shrank. Empty at or past the end of the file.
  // Valid until the next call.
  std::span<const std::uint8_t> View(std::uint64_t pos, std::uint64_t want);

  // Where the image ends in the file.
  std::uint64_t End() const noexcept { return imageSize_; }

 private:
  platform::File& image_;
  std::uint64_t imageSize_;
  std::span<std::uint8_t> area_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace corvane::vdecsmg
