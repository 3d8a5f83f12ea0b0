/*
 * Builds the texts that name a code group: a caption from one of its two numbers, and from that
 * the image file name and the row's cells.
 */
#include "sbf/code_group_table.h"

namespace corvane::sbf {

namespace {

std::string Caption(const TCGDescriptor& d, bool rdl) {
  return rdl ? "RDL" + std::to_string(d.RDLNumber) : "CG" + std::to_string(d.CGNumber);
}

}  // namespace

std::string CaptionText(const TCGDescriptor& d) { return Caption(d, d.IsRdlEntry()); }

std::string SmgFileName(const TCGDescriptor& d) { return CaptionText(d) + "_0x" + HexText(d.StartAddr) + ".smg"; }

std::array<std::string, 4> RowTexts(const TCGEntry& entry, CaptionBy by) {
  const TCGDescriptor& d = entry.Descriptor;
  // The choice only matters when the two numbers disagree on the kind.
  bool rdl = by == CaptionBy::CGNumber ? d.IsRdlEntry() : d.RDLNumber != kNoRdlNumber;
  return {Caption(d, rdl), HexText(d.StartAddr), HexText(d.EndAddr), entry.IsCramfs == 1 ? "CRAMFS" : "N/A"};
}

}  // namespace corvane::sbf
