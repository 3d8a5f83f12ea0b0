/*
 * Checks Sha256 against published digests, compared as uppercase hex text. The same object hashes
 * each text whole and then byte by byte, so Finish must leave it ready for a new message.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/hex_text.h"
#include "platform/sha256.h"

namespace corvane::platform {
namespace {

std::string Hex(const Sha256::Digest& digest) { return HexBytesText(digest); }

// The span only borrows the string's bytes; a temporary string lasts just until the end of the
// statement that calls Update.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The digests FIPS 180-2 gives for its examples, from the library of each system.
TEST(Sha256, KnownDigestsWholeOrInPieces) {
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
  };
  Sha256 sha;
  for (const Case& c : cases) {
    sha.Update(BytesOf(c.text));
    EXPECT_EQ(Hex(sha.Finish()), c.digest) << "whole: \"" << c.text << "\"";
    // Byte by byte, after a Finish that started the object over.
    for (char ch : c.text) sha.Update(BytesOf(std::string(1, ch)));
    // For the empty text the loop adds nothing, so Finish runs without any Update.
    EXPECT_EQ(Hex(sha.Finish()), c.digest) << "in pieces: \"" << c.text << "\"";
  }
}

TEST(Sha256, AMillionLettersA) {
  Sha256 sha;
  const std::string thousand(1000, 'a');
  // 1000 is no multiple of SHA-256's 64-byte block, so pieces end inside blocks.
  for (int i = 0; i < 1000; ++i) sha.Update(BytesOf(thousand));
  EXPECT_EQ(Hex(sha.Finish()), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

}  // namespace
}  // namespace corvane::platform
