#pragma once
// The table as text: one line per row, tab-separated: index, caption, start address,
// end address, file-system type, image file.

#include <ostream>

#include "sbf/code_group_table.h"

namespace corvane::cli {

void PrintTable(std::ostream& out, const sbf::CodeGroupTable& table);

}  // namespace corvane::cli
