#include "obeygen/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <iostream>
#include <system_error>

#include "obey_tree.h"
#include "obeygen/failure_box.h"
#include "support/host.h"
#include "support/temp_dir.h"

// Fontconfig keeps its font cache until exit on purpose; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace obeygen {
namespace {

namespace fs = std::filesystem;
using corvane::test::TempDir;
using test::EntryLine;
using test::MakeTree;
using test::ObeyText;
using test::ReadText;

QApplication& App() {
  static int argc = 1;
  static char name[] = "form1_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's own objects must not outlive it at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class RecordingBox : public FailureBox {
 public:
  void ShowFailure(const QString& text) override { texts.push_back(text.toStdString()); }
  std::vector<std::string> texts;
};

// A window as main() makes it, with the box and the program's end recorded.
struct Window {
  explicit Window(const fs::path& programFolder)
      : app(App()), form(programFolder.string(), lister, box, [this](int code) { endedWith.push_back(code); }) {}
  QApplication& app;
  HostFolderLister lister;
  RecordingBox box;
  std::vector<int> endedWith;
  Form1 form;
};

TEST(Form1, LayoutAndTexts) {
  App();
  TempDir tmp;
  Window w(tmp.path());
  EXPECT_EQ(w.form.windowTitle().toStdString(), "Obey文件生成工具");
  EXPECT_EQ(w.form.Label1->text().toStdString(), "把文件夹复制到同目录ROFS目录下");
  EXPECT_EQ(w.form.Command1->text().toStdString(), "点击生成文件");
  w.form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
  EXPECT_EQ(w.form.size(), QSize(188, 145));
  EXPECT_EQ(w.form.Label1->geometry(), QRect(8, 8, 161, 41));
  EXPECT_EQ(w.form.Command1->geometry(), QRect(24, 64, 129, 41));
  EXPECT_EQ(w.form.Label2->geometry(), QRect(8, 112, 172, 25));
  EXPECT_TRUE(w.form.Label1->isVisible());
  EXPECT_TRUE(w.form.Command1->isVisible());
  // Before a press it says where it works, cut in the middle when too long to fit.
  const QString rofs = QString::fromStdString((tmp / "ROFS").string());
  EXPECT_EQ(w.form.Label2->toolTip(), rofs);
  EXPECT_EQ(w.form.Label2->text(), w.form.Label2->fontMetrics().elidedText(rofs, Qt::ElideMiddle, 172));

  struct Case {
    int twips, pixels;
  } cases[] = {{2820, 188}, {2175, 145}, {120, 8}, {2415, 161}, {615, 41}, {1932, 129}, {612, 41}, {7, 0}, {8, 1}};
  for (const Case& c : cases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
}

// Load, some presses of the button by mouse, close: what is left on disk.
TEST(Form1, PressesAndCloseWriteTheList) {
  for (int presses : {0, 1, 2}) {
    TempDir tmp;
    MakeTree(tmp / "ROFS", {"sys/bin/a.dll", "a.txt", "my docs/read me.txt"});
    corvane::test::WriteText(tmp / "ROFS.obey", "the run before\r\n");
    std::string rofs = (tmp / "ROFS").string();
    std::vector<std::string> lines;
    for (int i = 0; i < presses; ++i) {
      for (const char* rel : {"a.txt", "my docs/read me.txt", "sys/bin/a.dll"}) lines.push_back(EntryLine(rofs, rel));
    }

    Window w(tmp.path());
    ASSERT_TRUE(w.form.FormLoad());
    w.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
    for (int i = 0; i < presses; ++i) {
      QTest::mouseClick(w.form.Command1, Qt::LeftButton);
      EXPECT_EQ(w.form.Label2->text(), ListedText(3, i + 1));
      EXPECT_EQ(w.form.Label2->toolTip().toStdString(), (tmp / "ROFS.obey").string());
    }
    EXPECT_TRUE(w.form.close());
    // Read while the window object still lives: closing it is what completes the file.
    EXPECT_EQ(ReadText(tmp / "ROFS.obey"), ObeyText(lines)) << presses << " presses";
    EXPECT_EQ(ReadText(tmp / "ROFS_bak.obey"), "the run before\r\n");
    EXPECT_TRUE(w.box.texts.empty());
    EXPECT_TRUE(w.endedWith.empty());
  }
}

TEST(Form1, PressWithoutRofsShowsTheFailureAndEnds) {
  TempDir tmp;
  Window w(tmp.path());
  ASSERT_TRUE(w.form.FormLoad());
  w.form.show();
  QTest::mouseClick(w.form.Command1, Qt::LeftButton);
  ASSERT_EQ(w.box.texts.size(), 1u);
  EXPECT_EQ(w.box.texts[0], (tmp / "ROFS").string() + ": No such file or directory");
  EXPECT_EQ(w.endedWith, std::vector<int>{1});
}

TEST(Form1, ListedText) {
  EXPECT_EQ(ListedText(0, 1).toStdString(), "已列出 0 个文件");
  EXPECT_EQ(ListedText(3, 1).toStdString(), "已列出 3 个文件");
  EXPECT_EQ(ListedText(1200, 2).toStdString(), "已列出 1200 个文件（第 2 次）");
}

// A folder it cannot work in: the box names it and tells how to start obeygen elsewhere.
TEST(Form1, FailedLoadNamesTheFolderAndHowToStartElsewhere) {
#ifdef _WIN32
  // In Windows' words: ERROR_PATH_NOT_FOUND, for a folder missing and for a file in its place.
  const std::string noFolder = std::system_category().message(3), notAFolder = noFolder;
#else
  const std::string noFolder = "No such file or directory", notAFolder = "Not a directory";
#endif
  struct Case {
    const char* what;
    std::string folder;  // below the scratch folder
    std::string failure;
    const char* linuxOnly;  // why the case needs Linux; null when it runs everywhere
  } cases[] = {
      {"no such folder", "gone", "gone/ROFS.obey: " + noFolder, nullptr},
      {"a file where the folder should be", "file", "file/ROFS.obey: " + notAFolder, nullptr},
      {"a link where the list should be", "linked",
       "linked/ROFS.obey: is a symbolic link; obeygen writes nothing through a link (remove it first)",
       corvane::test::kNoLinks},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.linuxOnly != nullptr) {
      std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
      continue;
    }
#endif
    TempDir tmp;
    corvane::test::WriteText(tmp / "file", "x");
    fs::create_directory(tmp / "linked");
    if (corvane::test::kHostMakesLinks) fs::create_symlink(tmp / "elsewhere.obey", tmp / "linked" / "ROFS.obey");
    Window w(tmp / c.folder);
    EXPECT_FALSE(w.form.FormLoad()) << c.what;
    ASSERT_EQ(w.box.texts.size(), 1u) << c.what;
    EXPECT_EQ(w.box.texts[0], (tmp.path().string() + corvane::test::HostPath("/" + c.failure) +
                               "\n\nobeygen works in " + (tmp / c.folder).string() +
                               ": it lists the folder ROFS there into ROFS.obey. To work in a folder you can "
                               "write, start it with that folder:\n\n    obeygen FOLDER"))
        << c.what;
    EXPECT_EQ(w.endedWith, std::vector<int>{1}) << c.what;
    EXPECT_FALSE(fs::exists(tmp / "elsewhere.obey")) << c.what;
  }
}

TEST(Form1, FailedCloseShowsTheFailureAndEnds) {
  CORVANE_LINUX_ONLY(corvane::test::kNoDevFull);
  TempDir tmp;
  MakeTree(tmp / "ROFS", {"a.txt"});
  Window w(tmp.path());
  ASSERT_TRUE(w.form.FormLoad());
  w.form.show();
  QTest::mouseClick(w.form.Command1, Qt::LeftButton);
  ASSERT_TRUE(test::FillDiskUnder(tmp / "ROFS.obey"));
  w.form.close();
  ASSERT_EQ(w.box.texts.size(), 1u);
  EXPECT_EQ(w.box.texts[0], (tmp / "ROFS.obey").string() + ": No space left on device");
  EXPECT_EQ(w.endedWith, std::vector<int>{1});
}

}  // namespace
}  // namespace obeygen
