#pragma once
// Columns of text under their headers for a terminal: each column as wide as its widest
// cell, so that no number runs into its neighbour however many digits it has. Numbers
// are right-aligned, texts left-aligned; columns are two spaces apart.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

class TextTable {
 public:
  enum class Align { Left, Right };
  struct Column {
    std::string header;
    Align align;
  };

  // indent: spaces in front of every line.
  TextTable(std::vector<Column> columns, std::size_t indent);
  // One cell per column.
  void Add(std::vector<std::string> cells);
  void Print(std::ostream& out) const;

 private:
  void PrintLine(std::ostream& out, const std::vector<std::string>& cells,
                 const std::vector<std::size_t>& widths) const;

  std::vector<Column> columns_;
  std::size_t indent_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace corvane::cli
