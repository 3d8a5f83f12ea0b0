#pragma once
// A private Xvfb server for one test, and the few things a user does on it: find a
// window by its caption, click into it, close it. Xlib stays inside the .cpp: its
// macros clash with GoogleTest's.

#include <sys/types.h>

#include <string>

namespace obeygen::test {

class VirtualScreen {
 public:
  using WindowId = unsigned long;

  explicit VirtualScreen(const std::string& xvfbProgram);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  bool ready() const { return display_ != nullptr; }
  // The DISPLAY value for programs started on this screen.
  const std::string& name() const { return name_; }

  // The shown window with this caption, once it is on the screen; 0 after kPatience without.
  WindowId WaitForWindow(const std::string& caption);
  // A left click at x, y inside the window, through the server's input path.
  void Click(WindowId window, int x, int y);
  // What a window manager sends when the user closes a window.
  void AskToClose(WindowId window);

 private:
  WindowId Find(WindowId window, const std::string& caption);
  std::string Caption(WindowId window);

  pid_t pid_ = -1;
  std::string name_;
  void* display_ = nullptr;
};

}  // namespace obeygen::test
