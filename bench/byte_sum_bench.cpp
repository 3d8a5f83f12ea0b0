// Byte sums: BufferByteSum over a buffer in cache and over one far larger than any
// cache, and FileByteSum over a file in the page cache.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "bench_support.h"
#include "sbf/byte_sum.h"

namespace {

using corvane::sbf::BufferByteSum;
using corvane::sbf::FileByteSum;

std::vector<std::uint8_t> Data(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  std::uint32_t x = 2463534242u;  // xorshift: cheap bytes the compiler cannot see through
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return data;
}

void BM_BufferByteSum(benchmark::State& state) {
  const auto data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BufferByteSum(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 1 MiB: one I/O buffer, in cache; 256 MiB: from main memory.
BENCHMARK(BM_BufferByteSum)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);

void BM_FileByteSum(benchmark::State& state) {
  const auto path = corvane::bench::ScratchFolder() / "image.smg";
  {
    const auto data = Data(static_cast<std::size_t>(state.range(0)));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  benchmark::DoNotOptimize(FileByteSum(path));  // now surely in the page cache
  for (auto _ : state) benchmark::DoNotOptimize(FileByteSum(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileByteSum)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
