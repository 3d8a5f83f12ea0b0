// The real obeygen program, copied beside a ROFS folder and started on a virtual X
// screen: its button is clicked through the X server's test extension and its window
// is closed the way a window manager asks, then ROFS.obey is read back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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

// Starts the program (a copy at program) with arguments on the screen, presses its
// button, closes its window and returns the exit code; fails the test when the window
// does not show or the program does not end. Scratch files go to scratch.
int RunOnScreen(VirtualScreen& screen, const fs::path& program, const std::vector<std::string>& arguments, int presses,
                const fs::path& scratch) {
  // Fontconfig and D-Bus keep what they allocate until exit on purpose; the leak
  // checker is told so.
  corvane::test::WriteText(scratch / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
  fs::create_directory(scratch / "run");
  fs::permissions(scratch / "run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  pid_t pid = Spawn(args, EnvironmentWith({{"DISPLAY", screen.name()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"XDG_RUNTIME_DIR", (scratch / "run").string()},
                                           {"LSAN_OPTIONS", "suppressions=" + (scratch / "lsan.supp").string()}}));
  EXPECT_GT(pid, 0);
  if (pid <= 0) return -1;
  VirtualScreen::WindowId w = screen.WaitForWindow("Obey文件生成工具");
  if (!w) Kill(pid);
  EXPECT_NE(w, 0u) << "the window did not show";
  if (!w) return -1;
  // The middle of the button, which lies at 24, 64 and is 129 by 41 pixels.
  for (int i = 0; i < presses; ++i) screen.Click(w, 24 + 64, 64 + 20);
  screen.AskToClose(w);
  std::optional<int> status = WaitFor(pid);
  if (!status) Kill(pid);
  EXPECT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  if (!status) return -1;
  EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

TEST(ObeygenProgram, ClickAndCloseOnAVirtualScreen) {
  VirtualScreen screen(XVFB_PROGRAM);
  ASSERT_TRUE(screen.ready()) << "no virtual X screen from " << XVFB_PROGRAM;

  for (int presses : {0, 1, 2}) {
    TempDir tmp;
    fs::path program = tmp / "my tools";
    MakeTree(program / "ROFS", {"sys/bin/a.dll", "readme.txt", "字体/宋体.ttf", "sys/empty/"});
    fs::copy_file(OBEYGEN_PROGRAM, program / "obeygen");
    corvane::test::WriteText(program / "ROFS.obey", "the run before\r\n");
    EXPECT_EQ(RunOnScreen(screen, program / "obeygen", {}, presses, tmp.path()), 0);

    std::string rofs = (program / "ROFS").string();
    std::vector<std::string> lines;
    for (int i = 0; i < presses; ++i) {
      for (const char* rel : {"readme.txt", "sys/bin/a.dll", "字体/宋体.ttf"}) lines.push_back(EntryLine(rofs, rel));
    }
    EXPECT_EQ(ReadText(program / "ROFS.obey"), ObeyText(lines)) << presses << " presses";
    EXPECT_EQ(ReadText(program / "ROFS_bak.obey"), "the run before\r\n");
  }
}

// Installed, the program lies where it cannot write: it is told the folder to work in.
TEST(ObeygenProgram, WorksInTheFolderItIsGiven) {
  VirtualScreen screen(XVFB_PROGRAM);
  ASSERT_TRUE(screen.ready()) << "no virtual X screen from " << XVFB_PROGRAM;
  TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path job = tmp / "rofs job";
  fs::create_directory(bin);
  fs::copy_file(OBEYGEN_PROGRAM, bin / "obeygen");
  MakeTree(job / "ROFS", {"readme.txt", "sys/bin/a.dll"});
  EXPECT_EQ(RunOnScreen(screen, bin / "obeygen", {job.string()}, 1, tmp.path()), 0);

  std::string rofs = (job / "ROFS").string();
  EXPECT_EQ(ReadText(job / "ROFS.obey"), ObeyText({EntryLine(rofs, "readme.txt"), EntryLine(rofs, "sys/bin/a.dll")}));
  // Nothing lands beside the program.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bin)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"obeygen"});
}

// --help and --version answer on stdout without a display; a second folder is refused.
TEST(ObeygenProgram, CommandLine) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* output;  // the start of stdout, or a text in stderr
  } cases[] = {
      {"--help", 0, "Usage: obeygen [options] [FOLDER]"},
      {"--version", 0, "obeygen " OBEYGEN_VERSION},
      {"a b", 1, "obeygen: one folder at the most, not 2"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    corvane::test::WriteText(tmp / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY LSAN_OPTIONS=suppressions=" + (tmp / "lsan.supp").string() +
        " QT_QPA_PLATFORM=offscreen " + std::string(OBEYGEN_PROGRAM) + " " + c.arguments + " >" +
        (tmp / "out").string() + " 2>" + (tmp / "err").string();
    if (c.exitCode == 0) command.replace(command.find("offscreen"), 9, "xcb");
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.arguments;
    std::string out = ReadText(tmp / "out"), err = ReadText(tmp / "err");
    if (c.exitCode == 0)
      EXPECT_EQ(out.substr(0, out.find('\n')), c.output);
    else
      EXPECT_NE(err.find(c.output), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace obeygen
