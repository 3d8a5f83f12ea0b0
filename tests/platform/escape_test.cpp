/*
 * Checks how text is made fit to print. EscapeForMessage keeps printable UTF-8 and turns control
 * characters and malformed sequences into \xNN, one escape for each byte; EscapeReversibly escapes
 * the backslash as well, and QuotedReversibly also the double quote. The last test follows a path
 * through IoError, whose Describe() escapes it while what() stays the fixed text.
 */
#include <gtest/gtest.h>

#include "platform/escape.h"
#include "platform/io_error.h"

namespace corvane::platform {
namespace {

TEST(EscapeForMessage, KeepsPrintableUtf8AndEscapesTheRest) {
  struct Case {
    // A std::string, because the last case needs its explicit length: taken from a plain literal,
    // the text would end at the NUL, after 3 of its 6 bytes.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9"},  // CJK and é stay
      {"a/\x1B[2J\x07\nerror: fake", "a/\\x1B[2J\\x07\\x0Aerror: fake"},
      {"tab\there\r", "tab\\x09here\\x0D"},
      {"del\x7F", "del\\x7F"},
      {"csi\xC2\x9B"
       "2J",
       "csi\\xC2\\x9B2J"},                         // a C1 control in UTF-8
      {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},  // not UTF-8
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xE4\xB8", "cut \\xE4\\xB8"},
      {std::string("nul\0in", 6), "nul\\x00in"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForMessage(c.in), c.out) << c.in;
}

TEST(EscapeReversibly, EscapesTheBackslashTooSoThatNoTwoTextsPrintAlike) {
  const std::string fourCharacters = "a\\x1B", withEscape = "a\x1B";
  EXPECT_EQ(EscapeForMessage(fourCharacters), EscapeForMessage(withEscape));  // a message may be ambiguous
  EXPECT_EQ(EscapeReversibly(fourCharacters), "a\\x5Cx1B");
  EXPECT_EQ(EscapeReversibly(withEscape), "a\\x1B");
  EXPECT_EQ(EscapeReversibly("caf\xC3\xA9 \xFF\n"), "caf\xC3\xA9 \\xFF\\x0A");
}

// Two pairs of values that a line "X -> Y" of plain quotes would show alike.
TEST(QuotedReversibly, NoTwoValuesInALinePrintAlike) {
  auto line = [](const std::string& x, const std::string& y) {
    return QuotedReversibly(x) + " -> " + QuotedReversibly(y);
  };
  // In plain quotes both lines would read "a" -> "b" -> "c". The inner quotes become \x22, which
  // shows where each value ends.
  EXPECT_NE(line("a\" -> \"b", "c"), line("a", "b\" -> \"c"));
  EXPECT_EQ(QuotedReversibly("a\"b"), "\"a\\x22b\"");
  EXPECT_EQ(QuotedReversibly("a\\x1B\x1B"), "\"a\\x5Cx1B\\x1B\"");
}

TEST(IsUtf8, TakesWellFormedTextOnly) {
  // ESC and DEL pass here although EscapeForMessage escapes them: being well formed and being
  // printable are separate questions.
  for (const char* text : {"", "plain", "caf\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "ctl\x1B\x7F"})
    EXPECT_TRUE(IsUtf8(text)) << text;
  for (const char* text : {"\xFF", "latin1 \xE9t\xE9", "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "cut \xE4\xB8"})
    EXPECT_FALSE(IsUtf8(text)) << text;
}

TEST(EscapeForMessage, IoErrorDescribesOnOneLine) {
  IoError e(kFileNotFound, "dir/a\nb\x1B", "a detail");
  EXPECT_EQ(e.Describe(), "File not found: dir/a\\x0Ab\\x1B (a detail)");
  EXPECT_STREQ(e.what(), "File not found");
}

}  // namespace
}  // namespace corvane::platform
