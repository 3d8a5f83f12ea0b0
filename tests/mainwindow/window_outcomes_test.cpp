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
using corvane::mainwindow::EditsAnswer;
namespace fs = std::filesystem;

namespace {

// Takes a window through commands as a user would and, after each, reads what is left on screen:
// the status bar's message and tool tip, the title and its edit mark. Dialogs are answered from
// queues in w.dialogs, so an answer has to be pushed before the click or trigger that asks for it.
// In the step tables all steps share one window and one scratch folder, so each expected text
// builds on the steps before it and their order matters.
QString Path(const fs::path& path) { return Q(path); }

// Sends the enter event straight to the widget, so no real pointer is needed, and the hint is up
// by the time this returns.
void PointerOver(QWidget* widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(widget, &enter);
}

void PointerLeaves(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

}  // namespace

// Two tests run a table of steps in a loop, the other two are straight sequences; each has its own
// window and scratch folder.
class WindowOutcomesTest : public QObject {
  Q_OBJECT

 private slots:
  void eachCommandSaysWhatItDidAndWhere();
  void aHintLeavesTheLastOutcomeInPlace();
  void anOutcomeStaysOneLineWhateverThePathHolds();
  void theTitleNamesTheOpenFileAndMarksEdits();
};

void WindowOutcomesTest::eachCommandSaysWhatItDidAndWhere() {
  TempDir dir;
  // A second folder outside the SBF file's own, to make a save whose path cannot be shortened.
  TempDir elsewhere;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  // Wide enough for every outcome whole, long scratch paths included.
  w.form().resize(1400, w.form().height());
  // Groups the digits the English way: 12345 gives "12,345 bytes". file_size throws if the file
  // does not exist, so this may only run after the save.
  auto size = [](const fs::path& file) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(fs::file_size(file))) + " bytes";
  };
  struct Outcome {
    QString shown;    // paths from the SBF file's folder when they lie in it
    QString toolTip;  // every path whole
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    // Read after the step, when a saved file's size is known; none: the outcome before stays.
    std::function<Outcome()> outcome;
  } steps[] = {
      {"open", [&] { w.Open(sample.path); },
       [&] {
         return Outcome{"Opened sample.sbf: 5 code groups, their images in SMG",
                        "Opened " + Path(sample.path) + ": 5 code groups, their images in " + Path(dir / "SMG")};
       }},
      {"open again: SMG holds the same file's images, nothing moves", [&] { w.Open(sample.path); },
       [&] {
         return Outcome{"Opened sample.sbf: 5 code groups, their images in SMG",
                        "Opened " + Path(sample.path) + ": 5 code groups, their images in " + Path(dir / "SMG")};
       }},
      {"extract",
       [&] {
         // Row 4 is code group 34, whose image is the CRAMFS one and so can be extracted as a
         // tree.
         w.ClickRow(4);
         w.Click("ParseCG");
       },
       [&] {
         return Outcome{"Extracted CG34 to SMG/rootCG34", "Extracted CG34 to " + Path(dir / "SMG" / "rootCG34")};
       }},
      {"extract again: the first tree is kept",
       [&] {
         // rootCG34 exists by now: the earlier tree moves to rootCG34.1 and the new one takes the
         // plain name.
         w.ClickRow(4);
         w.Click("ParseCG");
       },
       [&] {
         return Outcome{"Extracted CG34 to SMG/rootCG34; the earlier tree is kept as SMG/rootCG34.1",
                        "Extracted CG34 to " + Path(dir / "SMG" / "rootCG34") + "; the earlier tree is kept as " +
                            Path(dir / "SMG" / "rootCG34.1")};
       }},
      {"save beside",
       [&] {
         w.dialogs.answers.push_back(Q(dir / "out.sbf"));
         w.action("FileSave1")->trigger();
       },
       [&] {
         // Worked out here, inside the outcome, because the size is known only after the step has
         // saved the file.
         const QString counts = ": 5 code groups, " + size(dir / "out.sbf");
         return Outcome{"Saved out.sbf" + counts, "Saved " + Path(dir / "out.sbf") + counts};
       }},
      {"save elsewhere",
       [&] {
         w.dialogs.answers.push_back(Q(elsewhere / "out.sbf"));
         w.action("FileSave1")->trigger();
       },
       [&] {
         // This folder is not under the SBF file's, so the message gives the path whole and equals
         // the tool tip.
         const QString whole =
             "Saved " + Path(elsewhere / "out.sbf") + ": 5 code groups, " + size(elsewhere / "out.sbf");
         return Outcome{whole, whole};
       }},
      {"add: the saved file's folder is now the one paths are given from",
       [&] {
         // The image lies beside the first SBF file, yet its path is shown whole, because the save
         // before moved the base to the other folder. The name gives CG9, and the count goes from
         // 5 to 6.
         w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 64)));
         w.Click("AddCG");
       },
       [&] {
         const QString whole = "Added CG9 from " + Path(dir / "CG9_0x00300000.smg") + ": 6 code groups";
         return Outcome{whole, whole};
       }},
      {"open again: SMG holds the extracted trees, so it goes aside whole",
       [&] {
         // The answer is needed for the open to go ahead: with an empty queue the fake dialogs
         // cancel it.
         w.dialogs.editsAnswers.push_back(EditsAnswer::Discard);  // the added row is given up
         w.Open(sample.path);
       },
       [&] {
         return Outcome{"Opened sample.sbf: 5 code groups, their images in SMG; the earlier SMG is kept as SMG.1",
                        "Opened " + Path(sample.path) + ": 5 code groups, their images in " + Path(dir / "SMG") +
                            "; the earlier " + Path(dir / "SMG") + " is kept as " + Path(dir / "SMG.1")};
       }},
  };
  for (const Step& step : steps) {
    // Taken before the step acts, as the command may replace both texts.
    const Outcome before{w.statusBar()->currentMessage(), w.statusBar()->toolTip()};
    step.act();
    // Comes before the outcome is worked out, so a failed save is reported under the step's name
    // and not as an exception from reading the missing file's size.
    QVERIFY2(w.dialogs.errors.empty(), step.name);
    const Outcome expected = step.outcome ? step.outcome() : before;
    // The short texts are written with "/" and converted for the host; the tool tips are built
    // from real paths and are compared as they are.
    QCOMPARE(w.statusBar()->currentMessage(), HostSeparators(expected.shown));
    QCOMPARE(w.statusBar()->toolTip(), expected.toolTip);
  }
  // Both trees, the latest and the one kept earlier, moved along with the old folder, and the new
  // SMG starts without any.
  QVERIFY(fs::exists(dir / "SMG.1" / "rootCG34" / "hello"));
  QVERIFY(fs::exists(dir / "SMG.1" / "rootCG34.1" / "hello"));
  QVERIFY(!fs::exists(dir / "SMG" / "rootCG34"));
}

void WindowOutcomesTest::aHintLeavesTheLastOutcomeInPlace() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // Kept as read, so that the checks below ask for the very same text to return.
  const QString report = w.statusBar()->currentMessage();
  QVERIFY(report.startsWith(QStringLiteral("Opened ")));
  // The hint shows while the pointer is on the button, the report again once it is gone.
  PointerOver(w.toolButton("ToolButton2"));
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("保存当前文件"));
  PointerLeaves(w.toolButton("ToolButton2"));
  QCOMPARE(w.statusBar()->currentMessage(), report);
  // A failed command leaves the last report as it was.
  w.Open(dir / "missing.sbf");
  // Proves that the open did fail; otherwise the unchanged message would show nothing.
  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  QCOMPARE(w.statusBar()->currentMessage(), report);
}

void WindowOutcomesTest::anOutcomeStaysOneLineWhateverThePathHolds() {
  // The names below hold a line break, which Windows does not allow in file names.
  CORVANE_WINDOW_LINUX_ONLY(kNoControlNames);
  TempDir dir;
  fs::create_directory(dir / "fw\nnew");
  SampleSbf sample = WriteSampleSbf(dir / "fw\nnew", SampleCramfs());
  // Renamed afterwards because the fixture picks the file's name itself; this way folder and file
  // name both hold a line break.
  fs::rename(sample.path, dir / "fw\nnew" / "a\nb.sbf");
  Window w;
  w.Open(dir / "fw\nnew" / "a\nb.sbf");
  QVERIFY(w.dialogs.errors.empty());
  // The line break, byte 0x0A, appears as the four characters \x0A, so the message cannot wrap.
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Opened a\\x0Ab.sbf: 5 code groups, their images in SMG"));
  QCOMPARE(w.statusBar()->toolTip(), "Opened " + Q(dir.path()) +
                                         "/fw\\x0Anew/a\\x0Ab.sbf: 5 code groups, their images in " + Q(dir.path()) +
                                         "/fw\\x0Anew/SMG");
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - a\\x0Ab.sbf"));
}

void WindowOutcomesTest::theTitleNamesTheOpenFileAndMarksEdits() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const QString image = Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 64));
  Window w;
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* title;
  } steps[] = {
      {"at start", [] {}, "Ravelin"},
      {"an add before any open",
       [&] {
         // With no file open the title has no name to show, but the unsaved row still earns the
         // mark.
         w.dialogs.answers.push_back(image);
         w.Click("AddCG");
       },
       "Ravelin*"},
      {"open, giving up the added row",
       [&] {
         w.dialogs.editsAnswers.push_back(EditsAnswer::Discard);
         w.Open(sample.path);
       },
       "Ravelin - sample.sbf"},
      {"extraction changes no row",
       [&] {
         // Extraction writes a tree to disk and leaves the table alone, so no mark appears.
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
         // Saving clears the mark, and the title follows the new name: edited.sbf is now the open
         // file.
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
      {"a failed open leaves nothing open",
       [&] {
         // The replaced row is unsaved, so the open asks first. Once the edits are given up and
         // the open fails, the title names no file, not even edited.sbf.
         w.dialogs.editsAnswers.push_back(EditsAnswer::Discard);
         w.Open(dir / "missing.sbf");
       },
       "Ravelin"},
  };
  for (const Step& step : steps) {
    step.act();
    QCOMPARE(w.ShownTitle(), QString::fromUtf8(step.title));
    // Checks the window's own modified flag against the star in the title, so the two cannot drift
    // apart.
    QCOMPARE(w.form().isWindowModified(), QString::fromUtf8(step.title).endsWith(QLatin1Char('*')));
  }
  // Compares the whole list, so the failed open must be the only error in all the steps.
  QCOMPARE(w.dialogs.errors, std::vector<QString>{QStringLiteral("File not found: ") + Q(dir / "missing.sbf")});
}

QTEST_MAIN(WindowOutcomesTest)
#include "window_outcomes_test.moc"
