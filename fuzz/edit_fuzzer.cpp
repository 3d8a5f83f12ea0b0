// Builds descriptors and table rows from image files of arbitrary names and contents.
//
// The input is a list of records: a flags byte, a name length byte, the name, a
// 16-bit little-endian content length and the content. Flags bits 0-1 choose what
// the name is on disk (0, 3: a file with the content, 1: nothing, 2: a folder) and
// bit 2 chooses the checksum timing of the add. Either call may refuse (IoError,
// SbfError); anything else is a finding, as is a name taken that is not read as written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "platform/io_error.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"
#include "scratch.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr std::size_t kMaxRecords = 300;  // enough to fill a table past its 256 rows

// FNV-1a over every field of every row: a snapshot that costs no allocation. Left out
// of coverage and sanitizers: it is the harness's own check, run for every row.
#define CORVANE_FUZZ_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))

CORVANE_FUZZ_PLAIN void Mix(std::uint64_t& h, const void* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * 1099511628211ull;
}

CORVANE_FUZZ_PLAIN std::uint64_t Fingerprint(const sbf::CodeGroupTable& table) {
  std::uint64_t h = 14695981039346656037ull;
  for (const sbf::TCGEntry& e : table.Entries) {
    Mix(h, &e.Descriptor, sizeof e.Descriptor);
    const std::string& name = e.FileName.native();
    Mix(h, name.data(), name.size() + 1);
    Mix(h, &e.IsCramfs, 1);
    Mix(h, &e.ChecksumAtAssembly, 1);
  }
  std::size_t rows = table.Entries.size();
  Mix(h, &rows, sizeof rows);
  return h;
}

// The numbers and address a name gives, read apart from the code under test: "CG" or
// "RDL", a decimal number 0..254, "_0x", eight hexadecimal digits, then anything. A
// descriptor built from any other name, or not from what it says, is a finding.
bool ReadAsNamed(const std::string& name, const sbf::TCGDescriptor& d) {
  static const std::regex form("^(CG|RDL)([0-9]+)_0x([0-9A-Fa-f]{8})");
  std::smatch m;
  if (!std::regex_search(name, m, form)) return false;
  const std::string digits = m[2].str();
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  if (digits.size() - first > 3) return false;
  const unsigned long number = std::stoul(digits.substr(first));
  if (number > 254) return false;
  const bool numbers = m[1] == "RDL" ? d.CGNumber == 255 && d.RDLNumber == number : d.CGNumber == number;
  return numbers && d.StartAddr == std::stoul(m[3].str(), nullptr, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Scratch scratch;
  scratch.Clear();

  fuzz::Input in(data, size);
  sbf::CodeGroupTable table;
  std::set<std::string> made;                 // what this input put in the scratch folder
  std::map<std::string, std::uint16_t> sums;  // the low half of each written file's byte sum
  for (std::size_t record = 0; record < kMaxRecords && !in.Empty(); ++record) {
    const std::uint8_t flags = in.Byte();
    auto [nameBytes, nameSize] = in.Take(in.Byte());
    auto [content, contentSize] = in.Take(in.Little16());
    const std::string name = fuzz::PlainName(nameBytes, nameSize);
    const fs::path path = scratch.Path() / name;

    std::error_code ec;
    switch (flags & 3) {
      case 1: break;
      case 2:
        if (!fs::exists(path, ec)) {
          fs::create_directory(path);
          made.insert(name);
        }
        break;
      default:
        if (!fs::is_directory(path, ec)) {
          scratch.Write(name, content, contentSize);
          made.insert(name);
          std::uint32_t sum = 0;
          for (std::size_t i = 0; i < contentSize; ++i) sum += content[i];
          sums[name] = static_cast<std::uint16_t>(sum);
        }
        break;
    }

    try {
      sbf::TCGDescriptor d = sbf::DescriptorFromSmgFile(path);
      // Only a file written here can be read; its checksum is that of exactly its bytes.
      auto written = sums.find(name);
      if (written == sums.end() || d.Checksum != written->second) __builtin_trap();
      if (!ReadAsNamed(name, d)) __builtin_trap();
    } catch (const platform::IoError&) {
    } catch (const sbf::SbfError&) {
    }

    const std::size_t rowsBefore = table.Entries.size();
    const std::uint64_t before = Fingerprint(table);
    const auto timing = (flags & 4) != 0 ? sbf::ChecksumTiming::AtAssembly : sbf::ChecksumTiming::Now;
    try {
      std::size_t at = sbf::AddCodeGroup(table, path, timing);
      if (table.Entries.size() != rowsBefore + 1 || at >= table.Entries.size() || table.Entries[at].FileName != path ||
          !ReadAsNamed(name, table.Entries[at].Descriptor))
        __builtin_trap();
    } catch (const platform::IoError&) {
      if (Fingerprint(table) != before) __builtin_trap();
    } catch (const sbf::SbfError&) {
      if (Fingerprint(table) != before) __builtin_trap();
    }
    if (table.Entries.size() > sbf::CodeGroupTable::MaxEntries) __builtin_trap();
  }

  scratch.Check([&](const std::string& relative, fs::file_type type) {
    return made.count(relative) != 0 && (type == fs::file_type::regular || type == fs::file_type::directory);
  });
  return 0;
}
