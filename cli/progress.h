#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal.

#include <functional>
#include <string>

namespace corvane::cli {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool quiet);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The callback to hand to an operation: takes whole percentages, values above 100 show full.
  std::function<void(int)> Callback();
  // Ends the bar's line so later messages start on a fresh one.
  void Finish();

 private:
  void Draw(int percent);

  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  int last_ = -1;
};

}  // namespace corvane::cli
