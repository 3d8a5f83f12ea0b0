/*
 * Checks the text built from table entries: hex addresses, .smg file names and the four strings of
 * a row. Descriptor() supplies the numbers and addresses, and the row tests wrap its result in a
 * TCGEntry with a mark. Each test builds its own data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "sbf/code_group_table.h"

namespace corvane::sbf {
namespace {

// Value-initialising d zeroes any field not set here; end can be omitted where the expected text
// doesn't depend on it.
TCGDescriptor Descriptor(std::uint8_t cg, std::uint8_t rdl, std::uint32_t start, std::uint32_t end = 0) {
  TCGDescriptor d{};
  d.CGNumber = cg;
  d.RDLNumber = rdl;
  d.StartAddr = start;
  d.EndAddr = end;
  return d;
}

TEST(HexText, EightUpperCaseDigits) {
  struct Case {
    std::uint32_t value;
    const char* text;
  } cases[] = {{0x0010A000u, "0010A000"}, {0, "00000000"}, {0xFFFFFFFFu, "FFFFFFFF"}, {0xABCDEF01u, "ABCDEF01"}};
  for (const auto& c : cases) EXPECT_EQ(HexText(c.value), c.text);
}

TEST(SmgFileName, CodeGroupAndRdlNames) {
  EXPECT_EQ(SmgFileName(Descriptor(5, 255, 0x0010A000u)), "CG5_0x0010A000.smg");
  EXPECT_EQ(SmgFileName(Descriptor(37, 255, 0x00800000u)), "CG37_0x00800000.smg");
  EXPECT_EQ(SmgFileName(Descriptor(255, 1, 0x00020000u)), "RDL1_0x00020000.smg");
  // Zero is a real code group number; 255 is what rules a number out, so (0, 255) gives CG0 while
  // (255, 1) above gives RDL1.
  EXPECT_EQ(SmgFileName(Descriptor(0, 255, 0)), "CG0_0x00000000.smg");
}

TEST(RowTexts, CaptionAddressesAndType) {
  TCGEntry cg5{Descriptor(5, 255, 0x0010A000u, 0x0010BFFFu), 0, "x"};
  // Row addresses carry no 0x prefix, unlike those in file names.
  EXPECT_EQ(RowTexts(cg5), (std::array<std::string, 4>{"CG5", "0010A000", "0010BFFF", "N/A"}));
  // The type is the row's mark, whatever the number.
  TCGEntry cg50{Descriptor(50, 255, 0x00800000u, 0x0080FFFFu), 1, "x"};
  EXPECT_EQ(RowTexts(cg50)[3], "CRAMFS");
  TCGEntry cg37{Descriptor(37, 255, 0x00800000u, 0x0080FFFFu), 0, "x"};
  EXPECT_EQ(RowTexts(cg37)[3], "N/A");
  TCGEntry rdl1{Descriptor(255, 1, 0x00020000u, 0x0002FFFFu), 0, "x"};
  EXPECT_EQ(RowTexts(rdl1)[0], "RDL1");
}

TEST(RowTexts, CaptionRuleAfterOpeningDecidesByRdlNumber) {
  // Neither number is 255: RDL right after opening, CG everywhere else.
  TCGEntry odd{Descriptor(7, 2, 0), 0, "x"};
  EXPECT_EQ(RowTexts(odd, CaptionBy::RDLNumber)[0], "RDL2");
  EXPECT_EQ(RowTexts(odd, CaptionBy::CGNumber)[0], "CG7");
  // The usual entries read the same either way.
  for (const TCGEntry& e : {TCGEntry{Descriptor(7, 255, 0), 0, "x"}, TCGEntry{Descriptor(255, 2, 0), 0, "x"}})
    EXPECT_EQ(RowTexts(e, CaptionBy::RDLNumber), RowTexts(e, CaptionBy::CGNumber));
}

}  // namespace
}  // namespace corvane::sbf
