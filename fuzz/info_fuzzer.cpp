// Inspects an arbitrary file. Damage of any kind is reported, never thrown, and
// nothing is written; each finding is one line. A readable file never makes it throw.

#include <cstddef>
#include <cstdint>

#include "platform/io_error.h"
#include "sbf/inspect.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  static fuzz::Scratch scratch;
  scratch.Clear();
  std::filesystem::path input = scratch.Write("in.sbf", data, size);

  sbf::SbfInspection inspection = sbf::InspectSBF(input, [](int percent) {
    if (percent < 0) __builtin_trap();
  });
  if (inspection.fileSize != size) __builtin_trap();
  // A file that is not an SBF file is that one finding and nothing else.
  if (!inspection.isSbf && (inspection.findings.size() != 1 || !inspection.descriptors.empty())) __builtin_trap();
  for (const sbf::SbfFinding& f : inspection.findings)
    if (f.text.empty() || f.text.find('\n') != std::string::npos) __builtin_trap();
  // The inspection's cross references stay inside it.
  for (const sbf::SbfDescriptorInfo& d : inspection.descriptors)
    if (d.block && *d.block >= inspection.blocks.size()) __builtin_trap();
  for (const sbf::SbfBlockInfo& b : inspection.blocks)
    for (std::size_t d : b.descriptors)
      if (d >= inspection.descriptors.size()) __builtin_trap();

  scratch.Check([](const std::string& relative, std::filesystem::file_type type) {
    return relative == "in.sbf" && type == std::filesystem::file_type::regular;
  });
  return 0;
}
