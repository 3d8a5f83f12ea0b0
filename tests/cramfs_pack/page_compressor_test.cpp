// Each page's stream inflates back to the page and is no longer than what the encoders
// the effort names make of it on their own: libdeflate's levels and zlib's level 9, as
// mkfs.cramfs calls it.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cramfs_pack/page_compressor.h"
#include "pack_fixture.h"

namespace corvane::test {
namespace {

using cramfs_pack::Effort;
using cramfs_pack::PageCompressor;

// Allocates and frees a compressor on each call, so no state carries from one page to the next.
// libdeflate returns 0 when the stream doesn't fit in the buffer, and such a 0 would become the
// minimum in the comparisons below and fail them.
std::size_t LibdeflateLength(int level, const Bytes& page) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<std::uint8_t> out(PageCompressor::Bound());
  std::size_t length = libdeflate_zlib_compress(c, page.data(), page.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return length;
}

std::size_t ZlibLength(const Bytes& page) {
  // Goes in as the room in the buffer and comes back from compress2 as the length of the stream.
  uLongf length = compressBound(page.size());
  std::vector<std::uint8_t> out(length);
  EXPECT_EQ(compress2(out.data(), &length, page.data(), page.size(), Z_BEST_COMPRESSION), Z_OK);
  return length;
}

struct Page {
  const char* what;
  Bytes bytes;
};

// No page may be longer than 4096 bytes, the room the test below gives to the inflated copy.
std::vector<Page> Pages() {
  return {
      {"one byte", Bytes{42}},
      {"a line of 50 bytes", Words(50, 1)},
      {"another of 48", Words(48, 2)},
      {"text of 700 bytes", Words(700, 3)},
      {"1024 bytes of text", Words(1024, 4)},
      {"1025 bytes of text", Words(1025, 5)},
      {"a page of text", Words(4096, 6)},
      {"a page of noise", Pattern(4096, 7)},
      {"a page of zeros", Bytes(4096, 0)},
      {"a short page of noise", Pattern(3000, 8)},
  };
}

TEST(PageCompressor, StreamsInflateToTheirPageAndAreNoLongerThanTheirEncodersAlone) {
  // One compressor of each effort serves all the pages in turn, so anything left over from an
  // earlier page would show in a later one.
  PageCompressor normal(Effort::Default), best(Effort::Best);
  // Compress is given only a pointer, no capacity, so the buffer must have its full bound from the
  // start.
  std::vector<std::uint8_t> stream(PageCompressor::Bound());
  for (const Page& page : Pages()) {
    SCOPED_TRACE(page.what);
    const std::size_t zlib = ZlibLength(page.bytes);

    for (PageCompressor* compressor : {&normal, &best}) {
      const std::size_t length = compressor->Compress(page.bytes, stream.data());
      Bytes back(4096);
      uLongf backLength = back.size();
      ASSERT_EQ(uncompress(back.data(), &backLength, stream.data(), length), Z_OK);
      // uncompress has set backLength to the bytes it wrote; cutting the buffer to that makes the
      // comparison cover the length too.
      back.resize(backLength);
      EXPECT_EQ(back, page.bytes);

      if (compressor == &normal) {
        const std::size_t level9 = LibdeflateLength(9, page.bytes);
        EXPECT_EQ(length, std::min(level9, zlib));
      } else {
        // A higher level doesn't promise a shorter stream for every page, so the shortest of the
        // three counts.
        const std::size_t nearOptimal = std::min(
            {LibdeflateLength(10, page.bytes), LibdeflateLength(11, page.bytes), LibdeflateLength(12, page.bytes)});
        EXPECT_EQ(length, std::min(nearOptimal, zlib));
      }
    }
  }
}

TEST(PageCompressor, ZlibWinsWhereLibdeflateAloneLoses) {
  // What zlib is tried on every page for: lines of about 50 bytes, and whole pages of text
  // of few distinct words, where libdeflate's level 9 stores more than zlib's.
  struct Case {
    const char* what;
    // Makes the page for a seed; in the first case seed 7 gives 45 + 7 = 52 bytes, and the lengths
    // run from 45 to 54.
    std::function<Bytes(unsigned)> page;
  } const cases[] = {
      {"lines of about 50 bytes", [](unsigned seed) { return Words(45 + seed % 10, seed); }},
      {"pages of few words", [](unsigned seed) { return Words(4096, seed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Totals over 100 seeds, so a single page may go either way.
    std::size_t libdeflate = 0, zlib = 0, ours = 0;
    PageCompressor normal(Effort::Default);
    std::vector<std::uint8_t> stream(PageCompressor::Bound());
    for (unsigned seed = 0; seed < 100; ++seed) {
      const Bytes page = c.page(seed);
      libdeflate += LibdeflateLength(9, page);
      zlib += ZlibLength(page);
      ours += normal.Compress(page, stream.data());
    }
    // Checks the premise first: unless zlib wins in total here, the next check would not show that
    // trying it pays.
    EXPECT_LT(zlib, libdeflate);
    EXPECT_LE(ours, zlib);
  }
}

}  // namespace
}  // namespace corvane::test
