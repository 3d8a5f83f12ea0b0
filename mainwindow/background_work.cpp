#include "mainwindow/background_work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

namespace corvane::mainwindow {

void BackgroundWork::Run(const std::function<void()>& work) {
  running_ = true;
  bool ended = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      if (probe_) probe_(-1);
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued behind every report of the work, so all of them are handled before Run returns.
    QMetaObject::invokeMethod(
        &receiver_, [&ended] { ended = true; }, Qt::QueuedConnection);
  });
#ifdef _WIN32
  // Windows' event dispatcher can miss the wake-up of a report posted from the work's
  // thread (seen under wine: the wait then lasts until some other message comes): a beat
  // ends each wait after 20 ms at the latest.
  QTimer beat;
  beat.start(20);
#endif
  // Not a QEventLoop: a quit asked of the application must not end the wait early.
  while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

std::function<void(int)> BackgroundWork::Progress(std::function<void(int)> show) {
  // Touched by the work's thread only.
  auto last = std::make_shared<int>(-1);
  return [this, last, show = std::move(show)](int percent) {
    if (probe_) probe_(percent);
    int value = std::clamp(percent, 0, 100);
    if (value == *last) return;
    *last = value;
    QMetaObject::invokeMethod(
        &receiver_, [show, value] { show(value); }, Qt::QueuedConnection);
  };
}

void BackgroundWork::CallAndWait(const std::function<void()>& call) {
  if (probe_) probe_(kWaitsForWindow);
  QMetaObject::invokeMethod(&receiver_, call, Qt::BlockingQueuedConnection);
}

}  // namespace corvane::mainwindow
