#pragma once
// Builds SBF files byte by byte for the tests, independently of the code under test.

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

struct DescriptorFields {
  std::uint8_t cg;
  std::uint8_t rdl;
  std::uint32_t start;
  std::uint32_t end;
  std::uint8_t fill = 0;  // value of the bytes not named above (tag, class, header, checksum, mode)
};

// Code-group entry with a range of size bytes.
DescriptorFields Cg(std::uint8_t cg, std::uint32_t start, std::uint32_t size);
// RDL entry with a range of size bytes.
DescriptorFields Rdl(std::uint8_t rdl, std::uint32_t start, std::uint32_t size);

Bytes DescriptorBytes(const DescriptorFields& d);

void PutBig32(Bytes& out, std::uint32_t v);
void PutLittle32(Bytes& out, std::uint32_t v);

// Header, image bytes and trailer with a correct block sum.
Bytes Block(std::uint32_t length, std::uint32_t address, const Bytes& image);

// A whole SBF file: header area, count bytes, descriptors and the given raw data area.
Bytes SbfFile(const std::vector<DescriptorFields>& descriptors, const Bytes& dataArea,
              std::uint16_t countField = 0xFFFF /* = descriptors.size() */);

// A well-formed file: one block per entry, code groups 0 and 1 sharing one.
// images[i] is the image of descriptors[i].
Bytes WellFormedSbf(const std::vector<DescriptorFields>& descriptors, const std::vector<Bytes>& images);

// A descriptor that also carries what a writer takes from its image: the image's
// Checksum (the low 16 bits of its byte sum) and, for code groups 0, 1 and 3 and RDL 1,
// its first 16 bytes (zeros where it is shorter) as ImageHeader.
Bytes ListedDescriptorBytes(const DescriptorFields& d, const Bytes& image);

// A well-formed file of such descriptors.
Bytes ListedSbf(const std::vector<DescriptorFields>& descriptors, const std::vector<Bytes>& images);

}  // namespace corvane::test
