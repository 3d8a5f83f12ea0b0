#pragma once
// A small sound SBF file in a scratch folder: RDL1, code groups 0 and 1 sharing a
// block, and code group 5, with their images.

#include "sbf_fixture.h"

namespace corvane::test {

struct PhoneSbf {
  TempDir dir;
  Bytes cg0 = Pattern(256, 1), cg1 = Pattern(256, 2), cg5 = Pattern(5000, 3);
  std::vector<DescriptorFields> d = {Rdl(1, 0x20000, 64), Cg(0, 0, 256), Cg(1, 0x100, 256), Cg(5, 0x0010A000, 5000)};
  Bytes rdl = Pattern(64, 4);
  Bytes file = ListedSbf(d, {rdl, cg0, cg1, cg5});
  PhoneSbf() { WriteAll(dir / "phone.sbf", file); }
  std::string Sbf() const { return (dir / "phone.sbf").string(); }
};

}  // namespace corvane::test
