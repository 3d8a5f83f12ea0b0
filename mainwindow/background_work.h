#pragma once
// A long command's work runs on a thread of its own while the window's thread goes on
// handling its events: paints, and the progress and warnings that the work reports.

#include <QObject>
#include <functional>

namespace corvane::mainwindow {

class BackgroundWork {
 public:
  // Runs work on a thread of its own and returns when it has ended and every report it
  // made has been handled here. Rethrows what work threw. One work at a time.
  void Run(const std::function<void()>& work);
  bool Running() const noexcept { return running_; }

  // A progress callback for the work. show runs on this thread with the percentage
  // clamped to 0..100, and only when that value differs from the one before: at most
  // 101 calls for a rising percentage, however often the work reports.
  std::function<void(int)> Progress(std::function<void(int)> show);

  // For the work: runs call on this thread and waits until it has returned, as a
  // warning box that holds the work until the user answers it.
  void CallAndWait(const std::function<void()>& call);

  // Called on the work's thread with -1 when the work begins, with every progress report
  // before it is passed on, and with kWaitsForWindow when the work stops for a call of
  // CallAndWait: lets a test act while the work is provably under way, or waiting.
  static constexpr int kWaitsForWindow = -2;
  void SetProbe(std::function<void(int)> probe) { probe_ = std::move(probe); }

 private:
  // Receives the work's reports on this thread, in the order they were made.
  QObject receiver_;
  bool running_ = false;
  std::function<void(int)> probe_;
};

}  // namespace corvane::mainwindow
