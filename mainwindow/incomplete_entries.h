#pragma once
// What an extraction reports as not whole, gathered for one box at its end: the first
// entries by name, then how many more there are, so that a damaged image with thousands
// of them still gives a box that fits the screen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::mainwindow {

class IncompleteEntries {
 public:
  static constexpr std::size_t kNamed = 20;

  // One entry: its path and why, as the extraction words it.
  void Add(std::string line);
  std::uint64_t Count() const noexcept { return count_; }
  // "3 files incomplete:" and a line for each, then "... and N more" past kNamed.
  std::string Text() const;

 private:
  std::vector<std::string> named_;
  std::uint64_t count_ = 0;
};

}  // namespace corvane::mainwindow
