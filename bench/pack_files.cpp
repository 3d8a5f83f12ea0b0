// bench_pack_files FOLDER COUNT one-crc|random: writes COUNT different files of 4 KiB
// into FOLDER (made when missing), of random bytes; with one-crc the last four bytes of
// each are set so that all have one CRC-32, as anyone can make them. bench/run packs
// both sets: files alike in size and CRC must cost identical-file detection no more than
// any others.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/crc_forge.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[3] : "";
  if (kind != "one-crc" && kind != "random") {
    std::fprintf(stderr, "usage: bench_pack_files FOLDER COUNT one-crc|random\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int count = std::atoi(argv[2]);
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(20261216);
  corvane::test::Bytes bytes(4096);
  for (int i = 0; i < count; ++i) {
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    if (kind == "one-crc") corvane::test::ForceCrc32(bytes, 0x1CEB00DA);
    // Appended rather than "f" + ...: GCC 12 at -O3 warns of that (-Wrestrict) falsely.
    std::string name = "f";
    name += std::to_string(i);
    corvane::test::WriteAll(folder / name, bytes);
  }
  return 0;
}
