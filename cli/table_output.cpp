/*
 * Prints each table entry as one line, with its index in the table in front.
 */
#include "cli/table_output.h"

#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::cli {

void PrintTable(std::ostream& out, const sbf::CodeGroupTable& table) {
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    const auto texts = sbf::RowTexts(table.Entries[i]);
    out << i;
    for (const auto& t : texts) out << '\t' << t;
    // The name is escaped so that it cannot break the row into two lines.
    out << '\t' << platform::EscapeForMessage(platform::Utf8Of(table.Entries[i].FileName)) << '\n';
  }
}

}  // namespace corvane::cli
