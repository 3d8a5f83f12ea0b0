#include "platform/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace corvane::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free, so the handler may read them.
std::array<std::atomic<const char*>, 32> g_paths{};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void RemoveAndReraise(int signal) {
  for (auto& slot : g_paths)
    if (const char* path = slot.load()) ::unlink(path);
  // Back to the default action, then end the way the signal would have.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void InstallHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0) continue;
      // Ignored (nohup) or handled by someone else: not ours to change.
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveAndReraise;
      sigemptyset(&action.sa_mask);
      for (int other : kSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(std::string path) : path_(std::move(path)) {
  InstallHandlersOnce();
  for (std::size_t i = 0; i < g_paths.size(); ++i) {
    const char* expected = nullptr;
    if (g_paths[i].compare_exchange_strong(expected, path_.c_str())) {
      slot_ = static_cast<int>(i);
      break;
    }
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) g_paths[static_cast<std::size_t>(slot_)].store(nullptr);
}

}  // namespace corvane::platform
