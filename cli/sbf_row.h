#pragma once
// A row of an SBF file's table, its image read where it lies: for the verbs that take an
// SBF file and a row number (ls, extract). Nothing is split and nothing is written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sbf/code_group_table.h"

namespace corvane::cli {

struct SbfRow {
  std::string file;         // the SBF file, as given
  std::size_t index = 0;    // the row, from 0, as split and info number them
  sbf::TCGEntry entry;      // as the table lists it
  std::uint64_t start = 0;  // where its image starts in the file
  std::uint64_t end = 0;    // and where it ends: no further than the file does

  std::string Caption() const;
  // "row 4 (CG34) of example.sbf", escaped.
  std::string Text() const;
  // "example.sbf (CG34)": what stands for the image in messages about it.
  std::string ImageName() const;
};

// Whether path names a regular file that has the form of an SBF file (sbf::CheckSbfForm).
bool HasSbfForm(const std::string& path);

// Reads the table of the SBF file (refused as split refuses a file that is not one) and
// takes the row rowText names: a UsageError for what is no row number or no row of the
// table, a vdecsmg::NoCramfsError for a row whose image holds no CRAMFS file system
// ("CG5's image holds no CRAMFS file system: row 3 (CG5) of phone.sbf").
SbfRow ReadCramfsRow(const std::string& sbf, const std::string& rowText);

// The refusal of an SBF file given where a CRAMFS image or a row of it goes: "phone.sbf is
// an SBF file: name the row to <doing> (corvane-cli <verb> phone.sbf ROW); its CRAMFS row is 5
// (CG34)". An sbf::SbfError.
[[noreturn]] void RefuseSbfWithoutRow(const std::string& sbf, const std::string& verb, const std::string& doing);

}  // namespace corvane::cli
