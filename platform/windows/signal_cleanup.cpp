#include "platform/signal_cleanup.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/path_text.h"
#include "platform/windows/commit_guard.h"
#include "platform/windows/native.h"

namespace corvane::platform {
namespace {

struct Slot {
  std::atomic<bool> used{false};
  std::wstring path;  // set before used, read only while used
};
std::array<Slot, 32> g_paths;

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the console ends
// the program; FALSE hands the event on to the default handler, which ends the process.
BOOL WINAPI RemoveOnEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    const std::lock_guard held(CommitGuard());
    for (Slot& slot : g_paths)
      if (slot.used.load()) ::DeleteFileW(slot.path.c_str());
  }
  return FALSE;
}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(RemoveOnEvent, TRUE); });
}

}  // namespace

std::mutex& CommitGuard() noexcept {
  static std::mutex guard;
  return guard;
}

RemoveOnSignal::RemoveOnSignal(std::string path) : path_(std::move(path)) {
  InstallHandlerOnce();
  static std::mutex claim;
  const std::lock_guard lock(claim);
  for (std::size_t i = 0; i < g_paths.size(); ++i) {
    if (g_paths[i].used.load()) continue;
    g_paths[i].path = SystemPath(PathFromUtf8(path_));
    g_paths[i].used.store(true);
    slot_ = static_cast<int>(i);
    break;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) g_paths[static_cast<std::size_t>(slot_)].used.store(false);
}

}  // namespace corvane::platform
