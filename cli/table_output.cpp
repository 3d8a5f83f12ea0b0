#include "cli/table_output.h"

#include "platform/escape.h"

namespace corvane::cli {

void PrintTable(std::ostream& out, const sbf::CodeGroupTable& table) {
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    const auto texts = sbf::RowTexts(table.Entries[i]);
    out << i;
    for (const auto& t : texts) out << '\t' << t;
    out << '\t' << platform::EscapeForMessage(table.Entries[i].FileName.string()) << '\n';
  }
}

}  // namespace corvane::cli
