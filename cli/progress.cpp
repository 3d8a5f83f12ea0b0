/*
 * Redraws one stderr line in place by starting it with a carriage return; Finish ends that line,
 * and a later Draw begins a new one.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace corvane::cli {

ProgressBar::ProgressBar(std::string label, bool quiet)
    : label_(std::move(label)), enabled_(!quiet && platform::StandardErrorIsTerminal()) {}

ProgressBar::~ProgressBar() { Finish(); }

std::function<void(int)> ProgressBar::Callback() {
  // Holds this, so the callback must not outlive the bar.
  return [this](int percent) { Draw(percent); };
}

void ProgressBar::Draw(int percent) {
  if (!enabled_) return;
  int shown = std::clamp(percent, 0, 100);
  if (shown == last_) return;
  last_ = shown;
  constexpr int kWidth = 40;
  // Rounds down: 99 percent fills 39 of the 40 cells, so only 100 shows a full bar.
  int filled = shown * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), shown);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
  last_ = -1;
}

}  // namespace corvane::cli
