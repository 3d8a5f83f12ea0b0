#include "sbf/code_group_table.h"

namespace corvane::sbf {

std::uint8_t IsCramfsGroup(const TCGDescriptor& d) noexcept {
  switch (d.CGNumber) {
    case 34:
    case 37:
    case 41:
    case 42:
    case 43: return 1;
    default: return 0;
  }
}

std::string HexText(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

namespace {

std::string Caption(const TCGDescriptor& d, bool rdl) {
  return rdl ? "RDL" + std::to_string(d.RDLNumber) : "CG" + std::to_string(d.CGNumber);
}

}  // namespace

std::string HexText16(std::uint16_t value) { return HexText(value).substr(4); }

std::string HexBytesText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

std::string CaptionText(const TCGDescriptor& d) { return Caption(d, d.IsRdlEntry()); }

std::string SmgFileName(const TCGDescriptor& d) { return CaptionText(d) + "_0x" + HexText(d.StartAddr) + ".smg"; }

std::array<std::string, 4> RowTexts(const TCGEntry& entry, CaptionBy by) {
  const TCGDescriptor& d = entry.Descriptor;
  bool rdl = by == CaptionBy::CGNumber ? d.IsRdlEntry() : d.RDLNumber != kNoRdlNumber;
  return {Caption(d, rdl), HexText(d.StartAddr), HexText(d.EndAddr), entry.IsCramfs == 1 ? "CRAMFS" : "N/A"};
}

}  // namespace corvane::sbf
