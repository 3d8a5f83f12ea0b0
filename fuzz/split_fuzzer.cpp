// Splits an arbitrary file and saves whatever table the split produced. Either may
// refuse the input (IoError, SbfError); anything else is a finding. A table that
// saves must split back from the saved file into the same image bytes and the rows
// the save wrote, which are the input's descriptors unchanged (no image changed since
// the split), and the table read in place from the input (as repack reads it) must save
// the same file.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include "platform/io_error.h"
#include "sbf/assemble.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"
#include "scratch.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

bool Allowed(const std::string& relative, fs::file_type type) {
  static const std::regex folder(R"((again/)?SMG|again)");
  // A failed save must leave no temporary file behind: only finished files may be here.
  static const std::regex file(
      R"(in\.sbf|(again/)?out\.sbf|inplace\.sbf|)"
      R"((again/)?SMG/(SBFHeader\.hdr|SBFData\.dat|(CG|RDL)[0-9]{1,3}_0x[0-9A-F]{8}(_[0-9]{1,3})?\.smg))");
  if (std::regex_match(relative, folder)) return type == fs::file_type::directory;
  return type == fs::file_type::regular && std::regex_match(relative, file);
}

platform::LocalDateTime FixedClock() { return {2024, 3, 5, 3, 14, 7, 9}; }

std::vector<char> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The saved file splits back into the table it was made from, with the descriptors the
// save wrote.
void CheckRoundTrip(const sbf::CodeGroupTable& table, const std::vector<sbf::TCGDescriptor>& written,
                    const fs::path& saved, const fs::path& folder) {
  fs::create_directory(folder);
  fs::copy_file(saved, folder / "out.sbf");
  sbf::CodeGroupTable again;
  sbf::SplitOutcome outcome = sbf::SplitSBF(again, folder / "out.sbf", nullptr);
  if (outcome.CutShort() || again.Entries.size() != table.Entries.size() || written.size() != table.Entries.size())
    __builtin_trap();
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    // Nothing changed the images since the split: each row is written as listed.
    if (!(written[i] == table.Entries[i].Descriptor)) __builtin_trap();
    if (!(again.Entries[i].Descriptor == written[i])) __builtin_trap();
    if (Contents(again.Entries[i].FileName) != Contents(table.Entries[i].FileName)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Scratch scratch;
  scratch.Clear();
  fs::path input = scratch.Write("in.sbf", data, size);

  sbf::CodeGroupTable table;
  std::vector<sbf::TCGDescriptor> written;
  bool saved = false;
  try {
    sbf::SplitOutcome outcome = sbf::SplitSBF(table, input, nullptr);
    if (outcome.fileSize != size) __builtin_trap();
    if (table.EntryCount() != (size > sbf::kCountOffset ? data[sbf::kCountOffset] : 0u)) __builtin_trap();
    written = sbf::AssembleSBF(table, scratch.Path() / "out.sbf", nullptr, {}, FixedClock);
    saved = true;
  } catch (const platform::IoError&) {
  } catch (const sbf::SbfError&) {
  }
  if (saved) {
    CheckRoundTrip(table, written, scratch.Path() / "out.sbf", scratch.Path() / "again");
    // The same rows read in place give the same file, byte for byte.
    sbf::CodeGroupTable inPlace;
    sbf::ReadSBFTable(inPlace, input);
    sbf::AssembleSBF(inPlace, scratch.Path() / "inplace.sbf", nullptr, {}, FixedClock);
    if (Contents(scratch.Path() / "inplace.sbf") != Contents(scratch.Path() / "out.sbf")) __builtin_trap();
  }
  scratch.Check(Allowed);
  return 0;
}
