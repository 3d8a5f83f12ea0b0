#include "sbf/edit.h"

#include <algorithm>
#include <string>

#include "platform/escape.h"
#include "platform/output_folder.h"
#include "sbf/byte_sum.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint8_t CodeMinus48(char c) { return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 48u); }

// EndAddr and ImageHeader from the image file's contents.
void FillSizeAndHeader(TCGDescriptor& d, const std::filesystem::path& path) {
  platform::File image = platform::File::OpenRead(path);
  d.EndAddr = static_cast<std::uint32_t>(d.StartAddr + image.Size() - 1u);
  FillImageHeader(d, image);
  image.Close();
}

void FillFromContents(TCGDescriptor& d, const std::filesystem::path& path) {
  FillSizeAndHeader(d, path);
  d.Checksum = static_cast<std::uint16_t>(FileByteSum(path));
}

// The descriptor from the name, and from the contents all but the Checksum.
TCGDescriptor DescriptorFromName(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string base = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
  const std::size_t marker = base.find("_0x");
  if (base.size() < 4 || marker == std::string::npos || base.size() - marker - 3 < 8)
    throw SbfError("\"" + platform::EscapeForMessage(name) + "\" is not named like a code-group image: expected CG<number>_0x<8 hex digits>.smg "
                   "or RDL<number>_0x<8 hex digits>.smg.");

  TCGDescriptor d{};
  d.Tag = 0;
  if (base.compare(0, 3, "RDL") == 0) {
    d.CGNumber = kRdlCGNumber;
    d.RDLNumber = CodeMinus48(base[3]);
    d.Class = d.RDLNumber == 3 ? 35 : 37;
    d.Mode = 0;
  } else {
    const bool twoDigits = IsDigit(base[2]) && IsDigit(base[3]);
    const int number = twoDigits ? (base[2] - '0') * 10 + (base[3] - '0') : 0;
    d.CGNumber = (number & 0xFF) != 0 ? static_cast<std::uint8_t>(number) : CodeMinus48(base[2]);
    d.RDLNumber = kNoRdlNumber;
    d.Class = d.CGNumber <= 18 ? 37 : 35;
    d.Mode = d.CGNumber == 0 ? 2 : (d.CGNumber == 1 || d.CGNumber == 3) ? 0 : 8;
  }
  d.StartAddr = HexToCardinal(std::string_view(base).substr(marker + 3, 8));
  FillSizeAndHeader(d, path);
  return d;
}


// Deletes an image that a split wrote, through the working folder's handle: should the
// folder have been swapped for a link since, nothing is deleted. Failures are ignored.
void DeleteWorkingImage(const std::filesystem::path& file) noexcept {
  try {
    const std::filesystem::path folder = file.parent_path();
    platform::OutputFolder::OpenChosen(folder.parent_path())
        .Existing(folder.filename().string())
        .Remove(file.filename().string());
  } catch (const std::exception&) {
  }
}

}  // namespace

std::uint32_t HexToCardinal(std::string_view text) noexcept {
  std::uint32_t value = 0;
  for (char c : text.substr(0, 8)) {
    auto code = static_cast<unsigned char>(c);
    auto digit = static_cast<std::uint8_t>(code <= 57 ? code - 48u : code - 55u);
    value = value * 16u + digit;
  }
  return value;
}

void FillImageHeader(TCGDescriptor& d, platform::File& image) {
  const bool copies = d.CGNumber == 0 || d.CGNumber == 1 || d.CGNumber == 3 || d.RDLNumber == 1;
  if (copies) {
    d.ImageHeader.fill(0);
    image.ReadAt(0, d.ImageHeader.data(), d.ImageHeader.size());
    return;
  }
  d.ImageHeader.fill(0xFF);
  ULittle32 tag;
  if (d.CGNumber > 18 && d.RDLNumber == kNoRdlNumber)
    tag = 0x06021600u;
  else if (d.RDLNumber == 3)
    tag = 0x03021600u;
  else
    tag = 0x06021300u;
  std::copy(tag.bytes.begin(), tag.bytes.end(), d.ImageHeader.begin() + 8);
}

TCGDescriptor DescriptorFromSmgFile(const std::filesystem::path& path) {
  TCGDescriptor d = DescriptorFromName(path);
  d.Checksum = static_cast<std::uint16_t>(FileByteSum(path));
  return d;
}

int CompareDescriptors(const TCGDescriptor& a, const TCGDescriptor& b) noexcept {
  if (a.CGNumber == kRdlCGNumber && b.CGNumber == kRdlCGNumber) return a.RDLNumber - b.RDLNumber;
  if (a.RDLNumber == kNoRdlNumber && b.RDLNumber == kNoRdlNumber) return b.CGNumber - a.CGNumber;
  if (a.CGNumber == kRdlCGNumber) return 1;
  return -1;
}

std::size_t AddCodeGroup(CodeGroupTable& table, const std::filesystem::path& path, ChecksumTiming timing) {
  if (table.Entries.size() >= CodeGroupTable::MaxEntries)
    throw SbfError("The table already holds " + std::to_string(CodeGroupTable::MaxEntries) +
                   " code groups, the most it can take.");
  TCGEntry entry;
  if (timing == ChecksumTiming::AtAssembly) {
    entry.Descriptor = DescriptorFromName(path);
    entry.ChecksumAtAssembly = true;
  } else {
    entry.Descriptor = DescriptorFromSmgFile(path);
  }
  entry.IsCramfs = IsCramfsGroup(entry.Descriptor);
  entry.FileName = path;

  auto& rows = table.Entries;
  auto at = std::find_if(rows.begin(), rows.end(),
                         [&](const TCGEntry& e) { return CompareDescriptors(entry.Descriptor, e.Descriptor) >= 0; });
  std::size_t index = static_cast<std::size_t>(at - rows.begin());
  rows.insert(at, std::move(entry));
  return index;
}

void RemoveCodeGroup(CodeGroupTable& table, std::ptrdiff_t index) {
  if (!table.ValidIndex(index)) return;
  auto row = table.Entries.begin() + index;
  if (row->MadeBySplit) DeleteWorkingImage(row->FileName);
  table.Entries.erase(row);
}

void ReplaceCodeGroup(CodeGroupTable& table, std::ptrdiff_t index, const std::filesystem::path& path) {
  if (!table.ValidIndex(index)) return;
  TCGEntry& row = table.Entries[static_cast<std::size_t>(index)];
  TCGDescriptor d = row.Descriptor;
  FillFromContents(d, path);
  row.Descriptor = d;
  row.FileName = path;
  row.ChecksumAtAssembly = false;
  row.Range.reset();
  row.MadeBySplit = false;
}

}  // namespace corvane::sbf
