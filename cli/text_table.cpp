/*
 * Collects rows and lays them out only when printing, since a column's width depends on its header
 * and on its cell in each row. Print measures first and then sends headers and rows through the
 * same PrintLine, which keeps them aligned.
 */
#include "cli/text_table.h"

#include <algorithm>
#include <utility>

namespace corvane::cli {

TextTable::TextTable(std::vector<Column> columns, std::size_t indent) : columns_(std::move(columns)), indent_(indent) {}

void TextTable::Add(std::vector<std::string> cells) {
  // A short row gets empty cells and surplus cells are dropped, so a cell's index is valid in
  // widths and columns_ too.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out) const {
  std::vector<std::size_t> widths;
  std::vector<std::string> headers;
  for (const Column& c : columns_) {
    widths.push_back(c.header.size());
    headers.push_back(c.header);
  }
  for (const auto& row : rows_)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  PrintLine(out, headers, widths);
  for (const auto& row : rows_) PrintLine(out, row, widths);
}

void TextTable::PrintLine(std::ostream& out, const std::vector<std::string>& cells,
                          const std::vector<std::size_t>& widths) const {
  std::string line(indent_, ' ');
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    // Cannot wrap below zero, as Print took the width from these very cells. A cell "42" in a
    // column 5 wide gets 3 spaces.
    const std::string pad(widths[i] - cells[i].size(), ' ');
    line += columns_[i].align == Align::Right ? pad + cells[i] : cells[i] + pad;
  }
  // A left-aligned last column leaves no spaces at the end of the line.
  line.erase(line.find_last_not_of(' ') + 1);
  // A line of nothing but spaces is printed empty: npos + 1 is 0, so erase takes it all.
  out << line << '\n';
}

}  // namespace corvane::cli
