#pragma once
// Temporary files that must not outlive an interrupted run. While registered, a file is
// removed when SIGINT, SIGTERM or SIGHUP ends the process; the signal then takes its
// usual course (the process ends with it). Signals that the process ignores, or that
// someone else handles, are left alone. On Windows, Ctrl-C, Ctrl-Break and the closing of
// the console window do the same (SetConsoleCtrlHandler).

#include <string>

namespace corvane::platform {

class RemoveOnSignal {
 public:
  // path (UTF-8) must stay the same for the object's life. Up to 32 files at once are covered;
  // beyond that a file is only removed by its owner.
  explicit RemoveOnSignal(std::string path);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

 private:
  std::string path_;
  int slot_ = -1;
};

}  // namespace corvane::platform
