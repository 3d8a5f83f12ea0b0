/*
 * Runs an Xvfb server as a child process and acts on it as an X client. The constructor starts the
 * server, learns its display number through a pipe and connects; if a step fails, display_ stays
 * null, so ready() must be checked before windows are sought, clicked or closed. A window id comes
 * from polling the window tree for a caption, and is then passed to the click and close calls.
 */
#include "virtual_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_process.h"

namespace obeygen::test {

namespace {
Display* D(void* display) { return static_cast<Display*>(display); }
}  // namespace

VirtualScreen::VirtualScreen(const std::string& xvfbProgram) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb picks a free display number itself and writes it to the pipe; it does not reset
  // when its last client goes, so that a program started just then finds it.
  pid_ = Spawn(
      {xvfbProgram, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
      EnvironmentWith({}));
  // With this end still open here, a server that dies early would not show as end of file on the
  // pipe.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  // The patience applies to each byte, not to the whole number. Reading "7" and then a newline
  // gives the name ":7".
  while (pid_ > 0 && poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) == 1 &&
         read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
}

VirtualScreen::~VirtualScreen() {
  // The connection goes first: Xlib ends the whole process when it finds its server gone.
  if (display_) XCloseDisplay(D(display_));
  if (pid_ > 0) Kill(pid_);
}

VirtualScreen::WindowId VirtualScreen::WaitForWindow(const std::string& caption) {
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (WindowId w = Find(DefaultRootWindow(D(display_)), caption)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

void VirtualScreen::Click(WindowId window, int x, int y) {
  Display* d = D(display_);
  int rootX = 0, rootY = 0;
  Window child;
  // Faked motion takes root coordinates, so the point inside the window is translated first.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  // Waits until the server has processed the input, not until the program has reacted to it.
  XSync(d, False);
}

void VirtualScreen::AskToClose(WindowId window) {
  Display* d = D(display_);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, window, False, NoEventMask, &ev);
  XSync(d, False);
}

// Searches depth first, a window before its children, and stops at the first match; 0 means none.
VirtualScreen::WindowId VirtualScreen::Find(WindowId window, const std::string& caption) {
  Display* d = D(display_);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, window, &attrs) && attrs.map_state == IsViewable && Caption(window) == caption) {
    return window;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
  WindowId found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], caption);
  if (children) XFree(children);
  return found;
}

std::string VirtualScreen::Caption(WindowId window) {
  Display* d = D(display_);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string caption;
  // The length is in 32-bit units, so up to 4096 bytes are read. A missing property or one of
  // another type leaves the caption empty.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data) {
    caption.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return caption;
}

}  // namespace obeygen::test
