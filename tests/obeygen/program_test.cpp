// The real obeygen program, copied beside a ROFS folder and started on a virtual X
// screen: its button is clicked through the X server's test extension and its window
// is closed the way a window manager asks, then ROFS.obey is read back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "obey_tree.h"
#include "support/temp_dir.h"
#include "virtual_screen.h"

namespace obeygen {
namespace {

namespace fs = std::filesystem;
using corvane::test::TempDir;
using namespace obeygen::test;

TEST(ObeygenProgram, ClickAndCloseOnAVirtualScreen) {
  VirtualScreen screen(XVFB_PROGRAM);
  ASSERT_TRUE(screen.ready()) << "no virtual X screen from " << XVFB_PROGRAM;

  for (int presses : {0, 1, 2}) {
    TempDir tmp;
    fs::path program = tmp / "my tools";
    MakeTree(program / "ROFS", {"sys/bin/a.dll", "readme.txt", "字体/宋体.ttf", "sys/empty/"});
    fs::copy_file(OBEYGEN_PROGRAM, program / "obeygen");
    corvane::test::WriteText(program / "ROFS.obey", "the run before\r\n");
    // Fontconfig and D-Bus keep what they allocate until exit on purpose; the leak
    // checker is told so.
    corvane::test::WriteText(tmp / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    fs::create_directory(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all, fs::perm_options::replace);

    pid_t pid = Spawn({(program / "obeygen").string()},
                      EnvironmentWith({{"DISPLAY", screen.name()},
                                       {"QT_QPA_PLATFORM", "xcb"},
                                       {"XDG_RUNTIME_DIR", (tmp / "run").string()},
                                       {"LSAN_OPTIONS", "suppressions=" + (tmp / "lsan.supp").string()}}));
    ASSERT_GT(pid, 0);
    VirtualScreen::WindowId w = screen.WaitForWindow("Obey文件生成工具");
    if (!w) Kill(pid);
    ASSERT_NE(w, 0u) << "the window did not show";
    // The middle of the button, which lies at 24, 64 and is 129 by 41 pixels.
    for (int i = 0; i < presses; ++i) screen.Click(w, 24 + 64, 64 + 20);
    screen.AskToClose(w);
    std::optional<int> status = WaitFor(pid);
    if (!status) Kill(pid);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    std::string rofs = (program / "ROFS").string();
    std::vector<std::string> lines;
    for (int i = 0; i < presses; ++i) {
      for (const char* rel : {"readme.txt", "sys/bin/a.dll", "字体/宋体.ttf"}) lines.push_back(EntryLine(rofs, rel));
    }
    EXPECT_EQ(ReadText(program / "ROFS.obey"), ObeyText(lines)) << presses << " presses";
    EXPECT_EQ(ReadText(program / "ROFS_bak.obey"), "the run before\r\n");
  }
}

}  // namespace
}  // namespace obeygen
