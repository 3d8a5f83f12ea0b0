// bench_stored_share OLD NEW: how much of NEW's stored data is OLD's, byte for byte. For
// every file and link of NEW with data, its pages' stored bytes (read through its pointer
// table) are compared with those of the entry at the same path in OLD. Prints one line:
// files whose stored pages all equal OLD's, files with data, stored bytes of pages equal to
// OLD's page of the same number, and all stored bytes of pages (data stored once for
// several files counted once). bench/run reports the share
// after pack --like of a tree in which one file changed.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/cramfs_listing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using corvane::vdecsmg::kPointerSize;

Bytes ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Stored {
  std::uint64_t offset = 0;  // of the pointer table: data stored once for several entries counts once
  std::vector<Bytes> pages;
};

// Path -> the stored bytes of each page, for every file and link with data.
std::map<std::string, Stored> StoredPages(const std::filesystem::path& path) {
  const Bytes image = ReadWhole(path);
  const corvane::vdecsmg::CramfsListing listing = corvane::vdecsmg::ListCramfsImage(path);
  std::map<std::string, Stored> pages;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const corvane::vdecsmg::ListedEntry& e = listing.entries[i];
    const unsigned type = e.entry.FileType();
    if (type != corvane::vdecsmg::kTypeRegular && type != corvane::vdecsmg::kTypeSymlink) continue;
    const std::uint64_t table = listing.base + e.entry.DataOffset();
    std::uint64_t start = table + e.entry.PageCount() * kPointerSize;
    const std::string path = listing.PathOf(i);
    pages[path].offset = table;
    std::vector<Bytes>& stored = pages[path].pages;
    for (std::size_t k = 0; k < e.entry.PageCount(); ++k) {
      if (table + (k + 1) * kPointerSize > image.size()) throw std::runtime_error("damaged: /" + path);
      const std::uint64_t end = listing.base + corvane::vdecsmg::LoadLittle32(image.data() + table + k * kPointerSize);
      if (end < start || end > image.size()) throw std::runtime_error("damaged: /" + path);
      stored.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(start),
                          image.begin() + static_cast<std::ptrdiff_t>(end));
      start = end;
    }
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_stored_share OLD NEW\n");
    return 2;
  }
  const auto before = StoredPages(argv[1]);
  const auto after = StoredPages(argv[2]);
  std::uint64_t files = 0, keptFiles = 0, bytes = 0, keptBytes = 0;
  std::set<std::uint64_t> counted;
  for (const auto& [path, stored] : after) {
    const std::vector<Bytes>& pages = stored.pages;
    if (pages.empty()) continue;
    const auto found = before.find(path);
    const std::vector<Bytes>* was = found != before.end() ? &found->second.pages : nullptr;
    const bool first = counted.insert(stored.offset).second;
    bool whole = was != nullptr && was->size() == pages.size();
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const bool same = was != nullptr && k < was->size() && (*was)[k] == pages[k];
      whole = whole && same;
      if (!first) continue;
      bytes += pages[k].size();
      keptBytes += same ? pages[k].size() : 0;
    }
    ++files;
    keptFiles += whole ? 1 : 0;
  }
  std::printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(keptFiles),
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(keptBytes),
              static_cast<unsigned long long>(bytes));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_stored_share: %s\n", e.what());
  return 1;
}
