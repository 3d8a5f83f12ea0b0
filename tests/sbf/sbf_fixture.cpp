/*
 * Builds SBF data in layers: descriptors of 32 bytes, blocks with a 17-byte header and a 12-byte
 * trailer around an image, and a file that joins header area, count, descriptors and blocks.
 * WellFormedSbf derives the blocks from descriptors and images, and ListedSbf then replaces the
 * descriptors in the finished file with fuller ones.
 */
#include "sbf_fixture.h"

#include <stdexcept>

namespace corvane::test {

DescriptorFields Cg(std::uint8_t cg, std::uint32_t start, std::uint32_t size) {
  // The end is inclusive, so size 0 gives start - 1, wrapping to FFFFFFFF when start is 0.
  return {cg, 255, start, start + size - 1u};
}

DescriptorFields Rdl(std::uint8_t rdl, std::uint32_t start, std::uint32_t size) {
  return {255, rdl, start, start + size - 1u};
}

void PutBig32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutLittle32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes DescriptorBytes(const DescriptorFields& d) {
  // Bytes 4 to 7 take the start and 8 to 11 the end; whatever is not set below keeps the fill
  // value.
  Bytes out(32, d.fill);
  out[1] = d.cg;
  out[2] = d.rdl;
  Bytes addr;
  PutLittle32(addr, d.start);
  PutLittle32(addr, d.end);
  std::copy(addr.begin(), addr.end(), out.begin() + 4);
  return out;
}

Bytes Block(std::uint32_t length, std::uint32_t address, const Bytes& image) {
  Bytes out = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01};
  PutBig32(out, length);
  PutBig32(out, address);
  // The sum starts at 3 instead of adding up the prefix, whose bytes come to 8. Then come the
  // eight length and address bytes and the image.
  std::uint64_t sum = 3;
  for (std::size_t i = 9; i < 17; ++i) sum += out[i];
  for (std::uint8_t b : image) sum += b;
  out.insert(out.end(), image.begin(), image.end());
  PutBig32(out, static_cast<std::uint32_t>(sum));
  for (std::uint8_t b : {0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}) out.push_back(b);
  return out;
}

Bytes SbfFile(const std::vector<DescriptorFields>& descriptors, const Bytes& dataArea, std::uint16_t countField) {
  Bytes out(768, 0);
  // 0xFFFF asks for the real number of descriptors. The low byte goes first, so 256 is written as
  // 00 01.
  std::uint16_t count = countField == 0xFFFF ? static_cast<std::uint16_t>(descriptors.size()) : countField;
  out.push_back(static_cast<std::uint8_t>(count));
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  for (const auto& d : descriptors) {
    Bytes b = DescriptorBytes(d);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), dataArea.begin(), dataArea.end());
  return out;
}

Bytes WellFormedSbf(const std::vector<DescriptorFields>& descriptors, const std::vector<Bytes>& images) {
  if (descriptors.size() != images.size()) throw std::logic_error("one image per descriptor");
  Bytes data;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const auto& d = descriptors[i];
    // This image already went into the block built for code group 0 on the previous turn.
    if (d.cg == 1 && i > 0 && descriptors[i - 1].cg == 0) continue;
    Bytes block;
    if (d.cg == 0) {
      Bytes both = images[i];
      both.insert(both.end(), images[i + 1].begin(), images[i + 1].end());
      // The shared block runs from the start of code group 0 to the end of code group 1, which
      // must be the next entry: 0..FF and 100..1FF give 512. The ranges must adjoin for this to
      // match the joined images.
      block = Block(descriptors[i + 1].end - d.start + 1u, d.start, both);
    } else {
      block = Block(d.end - d.start + 1u, d.start, images[i]);
    }
    data.insert(data.end(), block.begin(), block.end());
  }
  return SbfFile(descriptors, data);
}

Bytes ListedDescriptorBytes(const DescriptorFields& d, const Bytes& image) {
  Bytes out = DescriptorBytes(d);
  std::uint32_t sum = 0;
  for (std::uint8_t b : image) sum += b;
  out[28] = static_cast<std::uint8_t>(sum);
  out[29] = static_cast<std::uint8_t>(sum >> 8);
  if (d.cg == 0 || d.cg == 1 || d.cg == 3 || d.rdl == 1)
    for (std::size_t k = 0; k < 16; ++k) out[12 + k] = k < image.size() ? image[k] : 0;
  return out;
}

Bytes ListedSbf(const std::vector<DescriptorFields>& descriptors, const std::vector<Bytes>& images) {
  Bytes file = WellFormedSbf(descriptors, images);
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const Bytes d = ListedDescriptorBytes(descriptors[i], images[i]);
    // Descriptors start behind 768 header bytes and 2 count bytes, so the second is at 802. Each
    // replacement is also 32 bytes long, so the blocks stay where they are.
    std::copy(d.begin(), d.end(), file.begin() + static_cast<std::ptrdiff_t>(770 + 32 * i));
  }
  return file;
}

}  // namespace corvane::test
