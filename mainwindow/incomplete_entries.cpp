/*
 * Stores the first kNamed lines and merely counts later ones, so memory stays bounded. After 25
 * entries, Text lists 20 and ends with "... and 5 more".
 */
#include "mainwindow/incomplete_entries.h"

#include <utility>

namespace corvane::mainwindow {

void IncompleteEntries::Add(std::string line) {
  if (named_.size() < kNamed) named_.push_back(std::move(line));
  ++count_;
}

std::string IncompleteEntries::Text() const {
  std::string text = std::to_string(count_) + (count_ == 1 ? " file incomplete:" : " files incomplete:");
  for (const std::string& line : named_) text += "\n" + line;
  if (count_ > named_.size()) text += "\n... and " + std::to_string(count_ - named_.size()) + " more";
  return text;
}

}  // namespace corvane::mainwindow
