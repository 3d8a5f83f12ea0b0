/*
 * Makes table rows out of image files and adds, replaces or removes them. The name supplies kind,
 * number and start address; the contents supply end address, checksum and CRAMFS flag; class and
 * mode follow from the number. Adding inserts by the order of CompareDescriptors, while replacing
 * keeps the row's place and numbers. New values are gathered before the table is touched, so an
 * image that cannot be read leaves it unchanged.
 */
#include "sbf/edit.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/escape.h"
#include "platform/folder_handle.h"
#include "platform/path_text.h"
#include "sbf/byte_sum.h"
#include "sbf/file_system.h"
#include "sbf/load_ranges.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint8_t kMaxNameNumber = 254;  // 255 marks the other kind of entry

[[noreturn]] void RefuseName(const std::string& name, const std::string& why) {
  throw SbfError("\"" + platform::EscapeForMessage(name) + "\" is not named like a code-group image: " + why +
                 ". The name must be CG<n>_0x<address> or RDL<n>_0x<address>, then anything, with n a decimal "
                 "number from 0 to 254 and the address 8 hexadecimal digits (as in CG5_0x00100000.smg).");
}

// What a row takes from its image file besides the descriptor's fields: the file as it
// was before anything of it was read, and whether it holds a CRAMFS file system.
struct ListedImage {
  platform::FileStamp stamp;
  std::uint8_t isCramfs = 0;
};

// EndAddr and ImageHeader from the image file's contents.
ListedImage FillSizeAndHeader(TCGDescriptor& d, const std::filesystem::path& path) {
  platform::File image = platform::File::OpenRead(path);
  ListedImage listed{image.Stamp()};
  // EndAddr is the last address used, hence the minus one: a start of 00100000 with 4096 bytes
  // gives 00100FFF. The cast keeps 32 bits, so an image that runs past FFFFFFFF wraps, and an
  // empty one ends one below its start.
  d.EndAddr = static_cast<std::uint32_t>(d.StartAddr + listed.stamp.size - 1u);
  FillImageHeader(d, image);
  listed.isCramfs = HoldsCramfs(image, {0, listed.stamp.size}) ? 1 : 0;
  image.Close();
  return listed;
}

ListedImage FillFromContents(TCGDescriptor& d, const std::filesystem::path& path) {
  const ListedImage listed = FillSizeAndHeader(d, path);
  // Keeps the low 16 bits of the byte sum: 0x12345 becomes 0x2345.
  d.Checksum = static_cast<std::uint16_t>(FileByteSum(path));
  return listed;
}

// The descriptor from the name, and from the contents all but the Checksum.
TCGDescriptor DescriptorFromName(const std::filesystem::path& path, ListedImage& listed) {
  // Parsed before the file is opened, so a bad name is refused without reading anything.
  const ImageName name = ReadImageName(path);
  TCGDescriptor d{};
  d.Tag = 0;
  if (name.rdl) {
    d.CGNumber = kRdlCGNumber;
    d.RDLNumber = name.number;
    d.Class = d.RDLNumber == 3 ? 35 : 37;
    d.Mode = 0;
  } else {
    d.CGNumber = name.number;
    d.RDLNumber = kNoRdlNumber;
    d.Class = d.CGNumber <= 18 ? 37 : 35;
    d.Mode = d.CGNumber == 0 ? 2 : (d.CGNumber == 1 || d.CGNumber == 3) ? 0 : 8;
  }
  d.StartAddr = name.start;
  // Must come after the numbers and StartAddr are set: the image header is chosen by the numbers,
  // and EndAddr is counted from StartAddr. Checksum is left to the caller.
  listed = FillSizeAndHeader(d, path);
  return d;
}

// Tells of the load addresses the row at index collides with; the edit stands.
void WarnOfRange(const CodeGroupTable& table, std::size_t index, const WarningFn& warning) {
  if (!warning) return;
  const TCGDescriptor& d = table.Entries[index].Descriptor;
  const std::string row = CaptionText(d) + " " + RangeText(d);
  if (RangeWraps(d)) warning("Load addresses past FFFFFFFF", row + " runs past FFFFFFFF");
  // The first overlapping row is named and the rest are counted: three overlaps read as one row
  // "and 2 more rows".
  std::optional<std::size_t> first;
  std::size_t more = 0;
  for (std::size_t j = 0; j < table.Entries.size(); ++j) {
    if (j == index || !RangesOverlap(d, table.Entries[j].Descriptor)) continue;
    if (first)
      ++more;
    else
      first = j;
  }
  if (!first) return;
  const TCGDescriptor& other = table.Entries[*first].Descriptor;
  warning("Overlapping load addresses",
          row + " overlaps " + CaptionText(other) + " " + RangeText(other) +
              (more ? " and " + std::to_string(more) + " more row" + (more > 1 ? "s" : "") : std::string()));
}

}  // namespace

ImageName ReadImageName(const std::filesystem::path& path) {
  const std::string name = platform::Utf8Of(path.filename());
  const std::string shown = platform::Utf8Of(path);
  ImageName result;
  std::size_t at = 0;
  if (name.compare(0, 3, "RDL") == 0) {
    result.rdl = true;
    at = 3;
  } else if (name.compare(0, 2, "CG") == 0) {
    at = 2;
  } else {
    RefuseName(shown, "it starts with neither CG nor RDL");
  }
  const std::size_t digits = at;
  unsigned number = 0;
  // Capping at 1000 keeps a long run of digits from overflowing while it still fails the test
  // against 254.
  for (; at < name.size() && IsDigit(name[at]); ++at) number = std::min(number * 10 + unsigned(name[at] - '0'), 1000u);
  if (at == digits) RefuseName(shown, std::string("no decimal number follows ") + (result.rdl ? "RDL" : "CG"));
  if (number > kMaxNameNumber)
    RefuseName(shown, "its number " + name.substr(digits, at - digits) + " is larger than 254");
  result.number = static_cast<std::uint8_t>(number);
  if (name.compare(at, 3, "_0x") != 0) RefuseName(shown, "its number is not followed by _0x");
  // Whatever follows the 8 address characters, such as .smg, is ignored.
  const std::optional<std::uint32_t> start = HexToCardinal(std::string_view(name).substr(at + 3));
  if (!start) RefuseName(shown, "the address behind _0x is not 8 hexadecimal digits");
  result.start = *start;
  return result;
}

// Best effort: a failure to open the folder or remove the file is swallowed, so the row can still
// leave the table.
void DeleteSplitImage(const TCGEntry& row) noexcept {
  if (!row.MadeBySplit) return;
  // Through the working folder's handle: should the folder have been swapped for a link
  // since, nothing is deleted.
  try {
    const std::filesystem::path& file = row.FileName;
    const std::filesystem::path folder = file.parent_path();
    platform::FolderHandle::OpenChosen(folder.parent_path())
        .Existing(platform::Utf8Of(folder.filename()))
        .Remove(platform::Utf8Of(file.filename()));
  } catch (const std::exception&) {
  }
}

// Reads the first 8 characters and ignores the rest; fewer, or a non-hexadecimal one among them,
// give nullopt. Eight digits fill 32 bits exactly, so value cannot overflow.
std::optional<std::uint32_t> HexToCardinal(std::string_view text) noexcept {
  if (text.size() < 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text.substr(0, 8)) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else
      return std::nullopt;
    value = value * 16u + digit;
  }
  return value;
}

bool CopiesImageHeader(const TCGDescriptor& d) noexcept {
  return d.CGNumber == 0 || d.CGNumber == 1 || d.CGNumber == 3 || d.RDLNumber == 1;
}

void FillImageHeader(TCGDescriptor& d, platform::File& image) {
  if (CopiesImageHeader(d)) {
    // Zeroed first so that an image shorter than the header leaves zeros behind its bytes.
    d.ImageHeader.fill(0);
    image.ReadAt(0, d.ImageHeader.data(), d.ImageHeader.size());
    return;
  }
  d.ImageHeader.fill(0xFF);
  ULittle32 tag;
  // An RDL row's CGNumber is 255 and so also above 18; the RDLNumber test keeps it out of this
  // branch.
  if (d.CGNumber > 18 && d.RDLNumber == kNoRdlNumber)
    tag = 0x06021600u;
  else if (d.RDLNumber == 3)
    tag = 0x03021600u;
  else
    tag = 0x06021300u;
  std::copy(tag.bytes.begin(), tag.bytes.end(), d.ImageHeader.begin() + 8);
}

TCGDescriptor DescriptorFromSmgFile(const std::filesystem::path& path) {
  ListedImage listed;
  TCGDescriptor d = DescriptorFromName(path, listed);
  d.Checksum = static_cast<std::uint16_t>(FileByteSum(path));
  return d;
}

// A positive result puts a before b: RDL rows come before CG rows, higher RDL numbers first, then
// lower CG numbers first, as in RDL3, RDL1, CG0, CG5. Zero means the same kind and number.
int CompareDescriptors(const TCGDescriptor& a, const TCGDescriptor& b) noexcept {
  if (a.CGNumber == kRdlCGNumber && b.CGNumber == kRdlCGNumber) return a.RDLNumber - b.RDLNumber;
  if (a.RDLNumber == kNoRdlNumber && b.RDLNumber == kNoRdlNumber) return b.CGNumber - a.CGNumber;
  if (a.CGNumber == kRdlCGNumber) return 1;
  return -1;
}

std::size_t AddCodeGroup(CodeGroupTable& table, const std::filesystem::path& path, ChecksumTiming timing,
                         const WarningFn& warning) {
  if (table.Entries.size() >= CodeGroupTable::MaxEntries)
    throw SbfError("The table already holds " + std::to_string(CodeGroupTable::MaxEntries) +
                   " code groups, the most it can take.");
  TCGEntry entry;
  ListedImage listed;
  entry.Descriptor = DescriptorFromName(path, listed);
  if (timing == ChecksumTiming::AtAssembly)
    entry.ChecksumAtAssembly = true;
  else
    entry.Descriptor.Checksum = static_cast<std::uint16_t>(FileByteSum(path));
  entry.IsCramfs = listed.isCramfs;
  entry.Listed = listed.stamp;
  entry.FileName = path;

  auto& rows = table.Entries;
  // Stops at the first row the new one does not sort behind, so a duplicate goes ahead of its
  // equal. With RDL1, CG0, CG5 in the table, CG3 compares as -1, -3 and 2 and lands at index 2.
  auto at = std::find_if(rows.begin(), rows.end(),
                         [&](const TCGEntry& e) { return CompareDescriptors(entry.Descriptor, e.Descriptor) >= 0; });
  std::size_t index = static_cast<std::size_t>(at - rows.begin());
  rows.insert(at, std::move(entry));
  WarnOfRange(table, index, warning);
  return index;
}

void RemoveCodeGroup(CodeGroupTable& table, std::ptrdiff_t index) {
  if (!table.ValidIndex(index)) return;
  auto row = table.Entries.begin() + index;
  // Must precede the erase, as the row holds the path.
  DeleteSplitImage(*row);
  table.Entries.erase(row);
}

void ReplaceCodeGroup(CodeGroupTable& table, std::ptrdiff_t index, const std::filesystem::path& path,
                      const WarningFn& warning) {
  if (!table.ValidIndex(index)) return;
  TCGEntry& row = table.Entries[static_cast<std::size_t>(index)];
  // A copy, so that a failing read leaves the row as it was. The new file's name is not parsed.
  TCGDescriptor d = row.Descriptor;
  const ListedImage listed = FillFromContents(d, path);
  row.Descriptor = d;
  row.IsCramfs = listed.isCramfs;
  row.Listed = listed.stamp;
  row.FileName = path;
  // The flags and the range described the old image. A leftover Range would cut the new file to a
  // stretch of it, and a leftover MadeBySplit would let a removal delete the user's file.
  row.ChecksumAtAssembly = false;
  row.Range.reset();
  row.MadeBySplit = false;
  WarnOfRange(table, static_cast<std::size_t>(index), warning);
}

}  // namespace corvane::sbf
