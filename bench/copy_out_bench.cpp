// Copying an image out of an SBF file into a new file of its own, as split does: in the
// kernel (copy_file_range, what cp uses) or by a read and a write through a 1 MiB buffer,
// from an offset that falls elsewhere in its page than the new file's start (1075: the
// first image behind a table of 9 descriptors, as in bench/run's SBF file) or at the same
// place (4096); into space set aside first (File::Reserve) or not. The source is in the
// page cache. These are the figures behind split's choices in platform/copy_range.cpp and
// sbf/split.cpp. Rate = image bytes / second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "platform/file.h"
#include "platform/posix/native.h"

namespace {

using corvane::platform::File;

constexpr std::uint64_t kImageSize = 256 << 20;
constexpr std::size_t kBufferSize = 1 << 20;

enum Method { kKernel, kBuffer };

const std::filesystem::path& Source() {
  static const std::filesystem::path path = [] {
    const auto p = corvane::bench::ScratchFolder() / "source.sbf";
    File out = File::Create(p);
    auto piece = std::make_unique<std::uint8_t[]>(kBufferSize);
    std::uint32_t x = 2463534242u;  // xorshift: bytes no file system can compress or skip
    for (std::uint64_t done = 0; done < kImageSize + 4096; done += kBufferSize) {
      for (std::size_t i = 0; i < kBufferSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        piece[i] = static_cast<std::uint8_t>(x);
      }
      out.Write(piece.get(), kBufferSize);
    }
    out.Close();
    return p;
  }();
  return path;
}

void KernelCopy(File& from, std::uint64_t offset, File& to) {
  auto at = static_cast<off_t>(offset);
  for (std::uint64_t left = kImageSize; left > 0;) {
    const ssize_t done = ::copy_file_range(corvane::platform::FileAccess::Descriptor(from), &at,
                                           corvane::platform::FileAccess::Descriptor(to), nullptr, left, 0);
    if (done <= 0) throw std::runtime_error("copy_file_range refused the copy");
    left -= static_cast<std::uint64_t>(done);
  }
}

void BufferCopy(File& from, std::uint64_t offset, File& to, std::uint8_t* buffer) {
  for (std::uint64_t done = 0; done < kImageSize;) {
    const std::size_t got = from.ReadAt(offset + done, buffer, kBufferSize);
    if (got == 0) throw std::runtime_error("the source ended early");
    to.Write(buffer, got);
    done += got;
  }
}

// Arguments: method, source offset, 1 to set the space aside first.
void BM_CopyOut(benchmark::State& state) {
  const auto method = static_cast<Method>(state.range(0));
  const auto offset = static_cast<std::uint64_t>(state.range(1));
  const bool reserve = state.range(2) != 0;
  File from = File::OpenRead(Source());
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  std::uint64_t at = 0;
  while (from.ReadAt(at, buffer.get(), kBufferSize) > 0) at += kBufferSize;  // now surely in the page cache
  const auto target = corvane::bench::ScratchFolder() / "image.smg";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);  // its pages go unwritten, and take no flush from the next run
    state.ResumeTiming();
    File to = File::Create(target);
    if (reserve) to.Reserve(kImageSize);
    if (method == kKernel)
      KernelCopy(from, offset, to);
    else
      BufferCopy(from, offset, to, buffer.get());
    to.Close();
  }
  std::filesystem::remove(target);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  // No commas or spaces: bench/run takes the label as one word.
  state.SetLabel(std::string(method == kKernel ? "kernel" : "buffer") +
                 (offset % 4096 ? "/other-place" : "/same-place") + (reserve ? "/reserved" : ""));
}
BENCHMARK(BM_CopyOut)
    ->Args({kKernel, 1075, 1})
    ->Args({kBuffer, 1075, 1})
    ->Args({kBuffer, 1075, 0})
    ->Args({kKernel, 4096, 1})
    ->Args({kBuffer, 4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
