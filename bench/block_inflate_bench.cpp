// Block inflation: every 4096-byte page of a set of files compressed on its own into
// one zlib stream at level 9, as mkfs.cramfs stores them, then inflated back through
// BlockInflater from an image file in the page cache, with libdeflate and with zlib
// alone. Rate = inflated bytes / second.
//
// The pages come from the files under $CORVANE_BENCH_DATA (bench/run points it at the
// system files it packs into its CRAMFS image), else from made-up text and tables.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/file.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/image_read_buffer.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using vdecsmg::kPageSize;

constexpr std::size_t kDataSize = 32 << 20;

std::vector<std::uint8_t> FilesUnder(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::uint8_t> data;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Pad each file to whole pages, as a file system does.
    data.resize((data.size() + kPageSize - 1) / kPageSize * kPageSize);
    if (data.size() >= kDataSize) break;
  }
  data.resize(std::min(data.size(), kDataSize));
  return data;
}

std::vector<std::uint8_t> MadeUp() {
  std::vector<std::uint8_t> data;
  std::uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::vector<std::string> words;
  for (int i = 0; i < 500; ++i) {
    std::string w;
    for (std::uint32_t n = 2 + next() % 9; n > 0; --n) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  while (data.size() < kDataSize) {
    if (next() % 2 == 0) {  // a page of text
      for (std::size_t end = data.size() + kPageSize; data.size() < end;) {
        const std::string& w = words[next() % words.size() * (next() % 4 + 1) / 4];
        data.insert(data.end(), w.begin(), w.end());
        data.push_back(next() % 12 == 0 ? '\n' : ' ');
      }
    } else {  // a page of little-endian tables of small, slowly changing numbers
      std::uint32_t v = next() % 65536;
      for (std::size_t i = 0; i < kPageSize / 4; ++i) {
        v += next() % 64;
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      }
    }
  }
  data.resize(kDataSize);
  return data;
}

struct Image {
  fs::path path;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;  // position, stored length
  std::uint64_t inflatedBytes = 0;
  std::uint64_t storedBytes = 0;
};

const Image& TheImage() {
  static const Image image = [] {
    const char* source = std::getenv("CORVANE_BENCH_DATA");
    const std::vector<std::uint8_t> data = source != nullptr ? FilesUnder(source) : MadeUp();
    Image im;
    im.path = bench::ScratchFolder() / "blocks.img";
    std::ofstream out(im.path, std::ios::binary);
    std::vector<std::uint8_t> stored(compressBound(kPageSize));
    std::uint64_t at = 0;
    for (std::size_t p = 0; p < data.size(); p += kPageSize) {
      uLongf length = stored.size();
      const std::size_t n = std::min(kPageSize, data.size() - p);
      if (compress2(stored.data(), &length, data.data() + p, n, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
      out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(length));
      im.blocks.emplace_back(at, length);
      at += length;
      im.inflatedBytes += n;
    }
    im.storedBytes = at;
    return im;
  }();
  return image;
}

// Argument: 0 libdeflate (with zlib for what it refuses), 1 zlib alone.
void BM_BlockInflate(benchmark::State& state) {
  const Image& image = TheImage();
  const auto engine = state.range(0) == 0 ? vdecsmg::InflateEngine::Libdeflate : vdecsmg::InflateEngine::Zlib;
  state.SetLabel(state.range(0) == 0 ? "libdeflate" : "zlib");
  platform::File file = platform::File::OpenRead(image.path);
  const std::uint64_t size = file.Size();
  constexpr std::size_t kWindow = 1 << 20;
  auto area = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
  auto page = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
  vdecsmg::BlockInflater inflater(engine);
  for (auto _ : state) {
    vdecsmg::ImageReadBuffer window(file, size, {area.get(), kWindow});
    std::uint64_t delivered = 0;
    for (const auto& [pos, length] : image.blocks)
      delivered += inflater.Inflate(window.View(pos, length), page.get()).delivered;
    if (delivered != image.inflatedBytes) state.SkipWithError("inflated size differs");
    benchmark::DoNotOptimize(page.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.inflatedBytes));
  state.counters["ratio"] = static_cast<double>(image.storedBytes) / static_cast<double>(image.inflatedBytes);
}
BENCHMARK(BM_BlockInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
