// What the window tells once a command is done: the status bar says what was done and
// where, the title names the open file and marks edits not yet saved.

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

QString Path(const fs::path& path) { return Q(path); }

// Hands the widget a made-up enter event, so the test doesn't depend on where the real pointer is.
// sendEvent delivers it before returning, so its effect can be checked on the next line.
void PointerOver(QWidget* widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(widget, &enter);
}

void PointerLeaves(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

}  // namespace

// Each test builds its own scratch folder and window, so no report or title carries over from one
// test to the next.
class WindowReportsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachCommandSaysWhatItDidAndWhere();
  void aHintLeavesTheLastReportInPlace();
  void aReportStaysOneLineWhateverThePathHolds();
  void theTitleNamesTheOpenFileAndMarksEdits();
};

void WindowReportsTest::eachCommandSaysWhatItDidAndWhere() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  // The steps share one window and run in order: extract and save work on the rows that open
  // loaded.
  struct Step {
    const char* name;
    std::function<void()> act;
    // Read after the step, when a saved file's size is known; none: the report before stays.
    std::function<QString()> report;
  } steps[] = {
      {"open", [&] { w.Open(sample.path); },
       [&] { return "Opened " + Path(sample.path) + ": 5 code groups, their images in " + Path(dir / "SMG"); }},
      {"extract",
       [&] {
         // Row 4 is CG34, the last of the sample's five rows and the one whose tree the report
         // names.
         w.ClickRow(4);
         w.Click("ParseCG");
       },
       [&] { return "Extracted the file tree of CG34 to " + Path(dir / "SMG" / "rootCG34"); }},
      {"save",
       [&] {
         // The answer is queued first because the file dialog asks for it while the command is
         // still running.
         w.dialogs.answers.push_back(Q(dir / "out.sbf"));
         w.action("FileSave1")->trigger();
       },
       [&] {
         return "Saved " + Path(dir / "out.sbf") + ": 5 code groups, " +
                QLocale(QLocale::English).toString(static_cast<qulonglong>(fs::file_size(dir / "out.sbf"))) +
                " bytes";
       }},
      {"add, which says nothing of its own",
       [&] {
         // These 64 bytes fill 00300000..0030003F, below CG34's image at 00400000.
         w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 64)));
         w.Click("AddCG");
       },
       nullptr},
  };
  for (const Step& step : steps) {
    // Taken before the step runs, so that a step with no report of its own can be held to the
    // message that was already there.
    const QString before = w.statusBar()->currentMessage();
    step.act();
    QVERIFY2(w.dialogs.errors.empty(), step.name);
    QCOMPARE(w.statusBar()->currentMessage(), step.report ? step.report() : before);
  }
  QVERIFY(fs::exists(dir / "SMG" / "rootCG34" / "hello"));
}

void WindowReportsTest::aHintLeavesTheLastReportInPlace() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  const QString report = w.statusBar()->currentMessage();
  // Makes sure there is a real report to lose; with an empty one the comparisons below would prove
  // little.
  QVERIFY(report.startsWith(QStringLiteral("Opened ")));
  // The hint shows while the pointer is on the button, the report again once it is gone.
  PointerOver(w.toolButton("ToolButton2"));
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("保存当前文件"));
  PointerLeaves(w.toolButton("ToolButton2"));
  QCOMPARE(w.statusBar()->currentMessage(), report);
  // A failed command leaves the last report as it was.
  w.Open(dir / "missing.sbf");
  // Shows that the open did fail, so the unchanged report below is that of the earlier, successful
  // open.
  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  QCOMPARE(w.statusBar()->currentMessage(), report);
}

void WindowReportsTest::aReportStaysOneLineWhateverThePathHolds() {
  TempDir dir;
  // The line break sits in the folder's name, so it reaches the report through the path of the
  // images.
  fs::create_directory(dir / "fw\nnew");
  SampleSbf sample = WriteSampleSbf(dir / "fw\nnew", SampleCramfs());
  Window w;
  w.Open(sample.path);
  QVERIFY(w.dialogs.errors.empty());
  const QString report = w.statusBar()->currentMessage();
  QVERIFY2(!report.contains(QLatin1Char('\n')), qPrintable(report));
  // The line break must show as the four characters \x0A, so the folder reads fw\x0Anew and stays
  // recognizable.
  QVERIFY2(report.contains(Q(dir.path()) + QStringLiteral("/fw\\x0Anew/SMG")), qPrintable(report));
}

void WindowReportsTest::theTitleNamesTheOpenFileAndMarksEdits() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const QString image = Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 64));
  Window w;
  // Each title depends on the steps before it: the star set by one edit stays until an open or a
  // save clears it.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* title;
  } steps[] = {
      {"at start", [] {}, "Ravelin"},
      {"an add before any open",
       [&] {
         w.dialogs.answers.push_back(image);
         w.Click("AddCG");
       },
       "Ravelin*"},
      {"open", [&] { w.Open(sample.path); }, "Ravelin - sample.sbf"},
      {"extraction changes no row",
       [&] {
         w.ClickRow(4);
         w.Click("ParseCG");
       },
       "Ravelin - sample.sbf"},
      {"remove",
       [&] {
         w.ClickRow(1);
         w.Click("RemCG");
       },
       "Ravelin - sample.sbf*"},
      {"save under another name",
       [&] {
         // Saving under a new name also changes which file is open, so the title moves from
         // sample.sbf to edited.sbf and loses its star.
         w.dialogs.answers.push_back(Q(dir / "edited.sbf"));
         w.action("FileSave1")->trigger();
       },
       "Ravelin - edited.sbf"},
      {"replace",
       [&] {
         w.dialogs.answers.push_back(image);
         w.ClickRow(0);
         w.Click("ReplBtn");
       },
       "Ravelin - edited.sbf*"},
      {"a failed open leaves nothing open", [&] { w.Open(dir / "missing.sbf"); }, "Ravelin"},
  };
  for (const Step& step : steps) {
    step.act();
    QCOMPARE(w.ShownTitle(), QString::fromUtf8(step.title));
    // The window's modified flag must agree with the star: set for "Ravelin*", clear for
    // "Ravelin".
    QCOMPARE(w.form().isWindowModified(), QString::fromUtf8(step.title).endsWith(QLatin1Char('*')));
  }
  // Compared once after all steps, so it also proves that no step before the failed open raised an
  // error.
  QCOMPARE(w.dialogs.errors, std::vector<QString>{QStringLiteral("File not found")});
}

QTEST_MAIN(WindowReportsTest)
#include "window_reports_test.moc"
