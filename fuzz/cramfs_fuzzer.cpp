// Extracts an arbitrary image as code group 42, on one thread or two (by the input's
// length, so that both run). The extraction may refuse the image (IoError, CramfsError);
// anything else is a finding, and so is anything written outside the root folder
// "rootCG42" beside the image, or a path returned that was not written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io_error.h"
#include "scratch.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr std::uint8_t kGroup = 42;

bool Allowed(const std::string& relative, fs::file_type type) {
  if (relative == "image.smg") return type == fs::file_type::regular;
  const std::string root = "rootCG" + std::to_string(kGroup);
  // The root entry of a damaged image may be a file or a special entry rather than a folder.
  const bool plain = type == fs::file_type::regular || type == fs::file_type::directory;
  if (relative == root) return plain;
  if (relative == root + ".dev") return type == fs::file_type::regular;
  return relative.compare(0, root.size() + 1, root + "/") == 0 && plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Scratch scratch;
  scratch.Clear();
  fs::path image = scratch.Write("image.smg", data, size);

  auto oneLine = [](const std::string& text) {
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7F) __builtin_trap();  // a name from the image not escaped
  };
  std::uint64_t incomplete = 0;
  vdecsmg::ExtractOptions options;
  options.threads = 1 + static_cast<unsigned>(size % 2);
  options.incomplete = [&](const std::string& path, const std::string& reason) {
    if (path.empty() || reason.empty()) __builtin_trap();
    oneLine(path);
    oneLine(reason);
    ++incomplete;
  };
  options.damaged = options.incomplete;
  try {
    const vdecsmg::CramfsExtraction result = vdecsmg::ExtractCramfsImage(
        image, kGroup,
        [](int percent) {
          if (percent < 0) __builtin_trap();
        },
        [&](const std::string& title, const std::string& text) {
          if (title.empty()) __builtin_trap();
          oneLine(text);
        },
        options);
    if (!fs::exists(fs::symlink_status(result.written))) __builtin_trap();
    if (result.incomplete != incomplete || !result.movedAside.empty()) __builtin_trap();
  } catch (const platform::IoError&) {
  } catch (const vdecsmg::CramfsError&) {
  }
  scratch.Check(Allowed);
  return 0;
}
