// The commands driven through the window: buttons, tool bar, menu actions and
// shortcuts, with the file dialogs and message boxes answered by the test.

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "cramfs_builder.h"
#include "sbf/inspect.h"
#include "sbf_fixture.h"
#include "support/unprivileged.h"
#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// One expected list row in column order: caption, first address, last address and the fourth
// column. The last address is inclusive, so 0x20 bytes at 0010A000 end at 0010A01F.
QStringList Row(const char* a, const char* b, const char* c, const char* d) { return {a, b, c, d}; }

}  // namespace

// Qt Test calls the private slots one after another, and a failed check returns from its slot at
// once. The tests each make their own scratch folder and window, so none depends on files or rows
// left by another. The pattern is the same throughout: queue answers in w.dialogs, drive a
// command, then compare the list, the table, the recorded dialogs and the files on disk. Code that
// changes state of the whole process must undo it before a check can return.
class WindowCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void openListsTheSplitFile();
  void openCaptionsByRdlNumberAndRebuildsByCgNumber();
  void openWarnsOfImagesThatShareAName();
  void aFileInAPlaceThatCannotBeWrittenIsSplitWhereTheUserChooses();
  void addBeforeAnyOpenGivesOneRow();
  void addOrReplaceOverAnotherRowsAddressesWarnsAndGoesOn();
  void replaceTakesTheRowSelectedBeforeTheDialog();
  void removeDeletesOnlyTheSelectedRow();
  // Qt Test finds the data by name: a slot called like the test plus "_data" fills a table, and
  // the test then runs once for each row. Rename both together.
  void withoutASelectedRowTheStatusBarSaysSo_data();
  void withoutASelectedRowTheStatusBarSaysSo();
  void cancellingADialogChangesNothing_data();
  void cancellingADialogChangesNothing();
  void openDialogCloseRepaintsTheWindow();
  void shortcutsWorkWithTheFocusInTheList();
  void saveWritesTheNameExactlyAsTyped();
  void saveOfAnEmptyTableWritesTheBareHeader();
  void saveDatesTheHeaderBySourceDateEpoch();
  void saveWritesWhatTheImagesHoldNowAndSaysWhatChanged();
  void anErrorShowsOneMessageAndTheWindowStaysReady_data();
  void anErrorShowsOneMessageAndTheWindowStaysReady();
  void openingACutShortFileSaysHowManyBytesAreMissing();
  void extractWritesTheTreeOfACramfsRow();
  void extractWarningsComeAsBoxesAndTheWalkGoesOn();
  void incompleteFilesComeInOneBoxAtTheEnd();
  void aFailedExtractionNamesTheFileAndHidesTheBar();
  void exitClosesTheWindowAndLeavesTheFiles();
};

void WindowCommandsTest::openListsTheSplitFile() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);

  // One dialog means that the folder beside the file was taken as the place to work in, without a
  // further question.
  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});
  QCOMPARE(w.dialogs.asked[0].kind, QStringLiteral("open"));
  QCOMPARE(w.dialogs.asked[0].title, QStringLiteral("Open SBF file"));
  QCOMPARE(w.dialogs.asked[0].filter, QStringLiteral("SBF files (*.sbf)"));
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.ListTexts(), sample.rows);
  // The second comparison ties the list to the table itself: right after an open the captions
  // favour the RDL number.
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
  QCOMPARE(w.SelectedRowCount(), 0);
  QVERIFY(fs::is_regular_file(dir / "SMG" / "CG34_0x00400000.smg"));

  // Shown at 0 before the split, moved by its reports, hidden after the list is filled.
  QStringList timeline = w.progress->timeline;
  QCOMPARE(timeline.first(), QStringLiteral("show@0"));
  QCOMPARE(timeline.last(), QStringLiteral("hide"));
  // The entry before the last: the split reports 100 before the bar is hidden.
  QCOMPARE(timeline.at(timeline.size() - 2), QStringLiteral("100"));
  QVERIFY(w.bar()->isHidden());

  // A second open replaces the list rather than adding to it.
  w.Open(sample.path);
  QCOMPARE(w.ListTexts(), sample.rows);
}

void WindowCommandsTest::openCaptionsByRdlNumberAndRebuildsByCgNumber() {
  // The entry with both numbers set reads RDL3 after the open, CG7 after a rebuild.
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // Row 3, counted from 0, is the sample's entry that has both numbers.
  QCOMPARE(w.ListTexts()[3][0], QStringLiteral("RDL3"));
  // The add is there to force a rebuild of the list. The new row does not move row 3, so the same
  // index is read before and after.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 16)));
  w.Click("AddCG");
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::CGNumber));
  QCOMPARE(w.ListTexts()[3][0], QStringLiteral("CG7"));
  // Five code groups from the sample and the one added.
  QCOMPARE(w.list()->rowCount(), 6);
}

void WindowCommandsTest::aFileInAPlaceThatCannotBeWrittenIsSplitWhereTheUserChooses() {
  CORVANE_WINDOW_LINUX_ONLY(kNoModes);
  TempDir dir, work;
  fs::create_directory(dir / "cdrom");
  SampleSbf sample = WriteSampleSbf(dir / "cdrom", SampleCramfs());
  // Read and execute let the file be found and read, but no SMG folder can be made beside it.
  fs::permissions(dir / "cdrom", fs::perms::owner_read | fs::perms::owner_exec);
  Window w;
  {
    // Root passes over mode bits, so a run as root would find the folder writable without this
    // object. It lives to the end of the block, which therefore has to hold both opens.
    PermissionsBite asAUser;  // the window's check runs on this thread
    // Cancelled: nothing is opened, and nothing is said.
    w.Open(sample.path);
    // The file dialog got its answer and the folder dialog found none in the queue, which counts
    // as cancelled.
    QCOMPARE(w.dialogs.asked.size(), std::size_t{2});
    QCOMPARE(w.dialogs.asked[1].kind, QStringLiteral("folder"));
    QCOMPARE(w.dialogs.asked[1].title, Q(dir / "cdrom") + " cannot be written: choose a folder to work in");
    QCOMPARE(w.list()->rowCount(), 0);
    QVERIFY(w.dialogs.errors.empty());

    // Answers are used in the order the dialogs come: the file first, then the folder to work in.
    w.dialogs.answers = {Q(sample.path), Q(work.path())};
    QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);
  }
  // QVERIFY2 can build its message even when the check holds, so an empty list of errors must not
  // be indexed here.
  QVERIFY2(w.dialogs.errors.empty(), qPrintable(w.dialogs.errors.empty() ? QString() : w.dialogs.errors[0]));
  QCOMPARE(w.ListTexts(), sample.rows);
  QVERIFY(fs::is_regular_file(work / "SMG" / "CG34_0x00400000.smg"));
  // The images went to the chosen folder alone; nothing was left beside the file.
  QVERIFY(!fs::exists(dir / "cdrom" / "SMG"));
  // SMG lies in the folder chosen, not beside the file: it is named whole, and kept in view
  // when the line is cut to fit the bar.
  const QString opened = "Opened " + Q(sample.path) + ": 5 code groups, their images in " + Q(work / "SMG");
  // The tool tip carries the full text, while the bar itself may show a shortened one.
  QCOMPARE(w.statusBar()->toolTip(), opened);
  // Shortening reduces the opened file to its bare name and keeps the folder at the end whole, as
  // the next check shows.
  QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Opened sample.sbf: ")),
           qPrintable(w.statusBar()->currentMessage()));
  QVERIFY2(w.statusBar()->currentMessage().endsWith(Q(work / "SMG")), qPrintable(w.statusBar()->currentMessage()));

  // Extraction works beside the images, in the folder chosen.
  w.ClickRow(4);
  w.Click("ParseCG");
  QVERIFY(w.dialogs.errors.empty());
  // The folder name is "root" and the caption of the row, placed next to that row's image.
  QVERIFY(fs::exists(work / "SMG" / "rootCG34" / "hello"));

  // A place that can be written asks nothing.
  const std::size_t asked = w.dialogs.asked.size();
  SampleSbf writable = WriteSampleSbf(dir.path(), SampleCramfs());
  w.Open(writable.path);
  // One more dialog, the file dialog of this open: the folder question belongs to the single open
  // and does not stick to the window.
  QCOMPARE(w.dialogs.asked.size(), asked + 1);
  QVERIFY(fs::is_regular_file(dir / "SMG" / "CG34_0x00400000.smg"));
  // Write permission comes back so that the scratch folder's contents can be deleted; removing a
  // file needs write access to the folder that holds it.
  fs::permissions(dir / "cdrom", fs::perms::owner_all);
}

void WindowCommandsTest::openWarnsOfImagesThatShareAName() {
  TempDir dir;
  // Different lengths and patterns, so that the files written can be told apart below.
  const Bytes first = Pattern(20, 1), second = Pattern(30, 2);
  // Number and address make up the image's file name, so both entries ask for CG5_0x00100000.smg.
  WriteAll(dir / "dup.sbf", WellFormedSbf({Cg(5, 0x100000, 20), Cg(5, 0x100000, 30)}, {first, second}));
  Window w;
  w.Open(dir / "dup.sbf");

  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Image name taken"));
  QCOMPARE(w.list()->rowCount(), 2);
  // The first entry keeps the plain name and its bytes; the second gets the suffix _2 instead of
  // overwriting it.
  QCOMPARE(ReadAll(dir / "SMG" / "CG5_0x00100000.smg"), first);
  QCOMPARE(ReadAll(dir / "SMG" / "CG5_0x00100000_2.smg"), second);
}

void WindowCommandsTest::addBeforeAnyOpenGivesOneRow() {
  TempDir dir;
  Window w;
  // Number and address are read from the file name, the length from the file: 0x0010A000 + 0x20 -
  // 1 = 0x0010A01F.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x0010A000.smg", 0x20)));
  w.Click("AddCG");
  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});
  QCOMPARE(w.dialogs.asked[0].title, QStringLiteral("Add a code-group image"));
  QCOMPARE(w.dialogs.asked[0].filter, QStringLiteral("Codegroups (CG*.smg RDL*.smg)"));
  // No SBF file is open: the dialog starts where the last one was left.
  QCOMPARE(w.dialogs.asked[0].start, QString());
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.ListTexts(), std::vector<QStringList>{Row("CG5", "0010A000", "0010A01F", "N/A")});
  QCOMPARE(w.table.Entries.size(), std::size_t{1});
  // Adding an image never shows the progress bar, so its timeline has no entry at all.
  QVERIFY(w.progress->timeline.isEmpty());

  // A second add goes to its place in table order, and the list follows the table.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "RDL2_0x00020000.smg", 0x10)));
  w.Click("AddCG");
  QCOMPARE(w.ListTexts(), (std::vector<QStringList>{Row("RDL2", "00020000", "0002000F", "N/A"),
                                                    Row("CG5", "0010A000", "0010A01F", "N/A")}));
  // The list is rebuilt after an add, and no row comes out of that selected.
  QCOMPARE(w.SelectedRowCount(), 0);
}

// The format allows two images at one address, so the edit stands; the box names both.
void WindowCommandsTest::addOrReplaceOverAnotherRowsAddressesWarnsAndGoesOn() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // The image covers 00100050 to 0010005F, which lies wholly inside CG0's range ending at
  // 00100063, and meets no other row.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x00100050.smg", 0x10)));
  w.Click("AddCG");
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Overlapping load addresses"));
  QCOMPARE(w.dialogs.warnings[0].second, QStringLiteral("CG5 00100050..0010005F overlaps CG0 00100000..00100063"));
  // The warning does not hold the edit back: the row is in the list all the same.
  QCOMPARE(w.ListTexts().size(), sample.rows.size() + 1);

  // Code group 7 (listed as RDL3) grown into code group 34's first byte.
  const int row = 3;
  // Guards the index used below: the add must not have moved this row.
  QCOMPARE(w.ListTexts()[row][1], QStringLiteral("00200000"));
  w.ClickRow(row);
  // From 00200000, 0x200001 bytes end at 0x200000 + 0x200001 - 1 = 0x400000, the first byte of
  // CG34. One byte less would only touch it and give no overlap.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "grown.smg", 0x200001)));
  w.Click("ReplBtn");
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{2});
  // The warning calls the row CG7 although the open listed it as RDL3, since the captions went
  // over to the CG number with the add.
  QVERIFY2(w.dialogs.warnings[1].second.startsWith(QStringLiteral("CG7 00200000..00400000 overlaps CG34 00400000..")),
           qPrintable(w.dialogs.warnings[1].second));
  QCOMPARE(w.ListTexts()[row][2], QStringLiteral("00400000"));
}

// The command has to fix its target before the dialog opens, because the selection can change
// while the dialog is up.
void WindowCommandsTest::replaceTakesTheRowSelectedBeforeTheDialog() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(2);
  QCOMPARE(w.SelectedRowCount(), 1);
  // The user clicks another row while the dialog is up; the replace still goes to row 2.
  w.dialogs.whileOpen = [&] { w.ClickRow(0); };
  // Neither number nor address is in this name; a replace takes both from the row and just the
  // length from the file.
  fs::path image = WriteImage(dir.path(), "other.smg", 80);
  w.dialogs.answers.push_back(Q(image));
  w.Click("ReplBtn");

  QCOMPARE(w.dialogs.asked.size(), std::size_t{2});
  QCOMPARE(w.dialogs.asked[1].title, QStringLiteral("Replace the image of CG1"));
  QCOMPARE(w.dialogs.asked[1].filter, QStringLiteral("Codegroups (*.smg)"));
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.table.Entries[2].FileName, image);
  // The start stays at 00100064 and the end follows the new length: 0x100064 + 80 - 1 = 0x1000B3.
  QCOMPARE(w.ListTexts()[2], Row("CG1", "00100064", "001000B3", "N/A"));
  QCOMPARE(w.ListTexts()[0], sample.rows[0]);
  // A replace rebuilds the list as an add does, so the captions now go by the CG number.
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::CGNumber));
  // The row replaced stays selected, for the next command on it.
  QCOMPARE(w.SelectedRowCount(), 1);
  // With nothing selected, value(0) gives an invalid index whose row is -1, so the check fails
  // cleanly instead of reading past the end. Row 2 is expected although row 0 was clicked last.
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), 2);
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Replaced CG1's image with other.smg, 80 bytes"));
}

void WindowCommandsTest::removeDeletesOnlyTheSelectedRow() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // Copied before the removal, since the entry that holds the path leaves the table.
  fs::path image = w.table.Entries[1].FileName;
  QVERIFY(fs::exists(image));
  w.ClickRow(1);
  w.Click("RemCG");

  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});  // only the open's
  QVERIFY(w.dialogs.errors.empty());
  std::vector<QStringList> expected = sample.rows;
  expected.erase(expected.begin() + 1);
  // Not rebuilt: the row with both numbers keeps its caption from the open.
  QCOMPARE(w.ListTexts(), expected);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
  QCOMPARE(w.SelectedRowCount(), 0);
  // The tool tip names the image in full; the bar may cut the middle, but must keep the hint about
  // Ctrl+Z at its end.
  QCOMPARE(w.statusBar()->toolTip(), "Removed CG0: 4 code groups left; its image " + Q(image) +
                                         " goes when the table is saved or closed; Ctrl+Z puts it back");
  QVERIFY2(w.statusBar()->currentMessage().endsWith(QStringLiteral("; Ctrl+Z puts it back")),
           qPrintable(w.statusBar()->currentMessage()));
  // Kept for Ctrl+Z until the table is saved.
  QVERIFY(fs::exists(image));

  // Four rows are left after the first removal, so CG34 has moved up from row 4 to row 3.
  w.ClickRow(3);
  w.Click("RemCG");
  expected.erase(expected.begin() + 3);
  QCOMPARE(w.ListTexts(), expected);
  QCOMPARE(w.table.Entries.size(), std::size_t{3});

  // The save is the point at which the removed images are deleted. Until then both files have to
  // stay on disk, or Ctrl+Z would have nothing to bring back.
  w.dialogs.answers.push_back(Q(dir / "out.sbf"));
  w.action("FileSave1")->trigger();
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(!fs::exists(image));
  // Both removals are settled by the one save, not just the latest.
  QVERIFY(!fs::exists(dir / "SMG" / "CG34_0x00400000.smg"));
}

void WindowCommandsTest::withoutASelectedRowTheStatusBarSaysSo_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("withRows");
  QTest::addColumn<QString>("report");
  // Pairs of the button's object name, which finds it, and the caption that the status bar message
  // starts with. The captions are UTF-8 and have to go through QString::fromUtf8.
  const char* buttons[][2] = {{"RemCG", "移除"}, {"ReplBtn", "替换"}, {"ParseCG", "解析 CG"}, {"PackCG", "打包 CG"}};
  for (const auto& [button, caption] : buttons) {
    // Four buttons with two states of the list give eight runs. The messages differ, because with
    // an empty list there is no row to select.
    QTest::addRow("%s, empty list", button)
        << button << false
        << QString::fromUtf8(caption) + ": the list is empty; open an SBF file or add an image first";
    QTest::addRow("%s, rows but none selected", button)
        << button << true << QString::fromUtf8(caption) + ": select a row first";
  }
}

// Nothing is asked or changed; the status bar says why nothing happened.
void WindowCommandsTest::withoutASelectedRowTheStatusBarSaysSo() {
  QFETCH(QString, button);
  QFETCH(bool, withRows);
  QFETCH(QString, report);
  TempDir dir;
  Window w;
  if (withRows) {
    w.Open(WriteSampleSbf(dir.path(), SampleCramfs()).path);
    QVERIFY(fs::exists(dir / "SMG" / "CG34_0x00400000.smg"));
  }
  // Taken after the optional open, so that the comparison below sees nothing but the effect of the
  // click.
  auto table = TableSnapshot(w.table);
  auto list = w.ListTexts();
  std::size_t asked = w.dialogs.asked.size();
  // A usable image is queued on purpose: if a command did open a dialog, it would get a real file
  // and the changed table would give it away.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x0010A000.smg", 8)));
  w.Click(button.toLatin1().constData());

  QCOMPARE(w.dialogs.asked.size(), asked);
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(w.dialogs.warnings.empty());
  QCOMPARE(TableSnapshot(w.table), table);
  QCOMPARE(w.ListTexts(), list);
  // Covers the extract button, which opens no dialog and would show its work on disk instead.
  QVERIFY(!fs::exists(dir / "SMG" / "rootCG34"));
  QCOMPARE(w.statusBar()->currentMessage(), report);
}

void WindowCommandsTest::cancellingADialogChangesNothing_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("kind");
  QTest::newRow("open") << "ToolButton1"
                        << "open";
  QTest::newRow("save") << "ToolButton2"
                        << "save";
  QTest::newRow("add") << "AddCG"
                       << "open";
  QTest::newRow("replace") << "ReplBtn"
                           << "open";
}

// One answer is used up by the open, and the command under test then finds the queue empty, which
// cancels its dialog.
void WindowCommandsTest::cancellingADialogChangesNothing() {
  QFETCH(QString, command);
  QFETCH(QString, kind);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // Replace needs a selected row to get as far as its dialog; the other commands take no notice of
  // it.
  w.ClickRow(3);
  auto table = TableSnapshot(w.table);
  // A default-made iterator marks the end of the walk, so the distance is the number of files and
  // folders below the scratch folder.
  std::size_t filesBefore = std::distance(fs::recursive_directory_iterator(dir.path()), {});
  // The open has already moved the bar, so a copy is kept and compared; a cancelled command must
  // add nothing to it.
  QStringList timeline = w.progress->timeline;

  // The tool bar's buttons are looked up and clicked through another helper than the push buttons,
  // and the name's prefix tells them apart.
  if (command.startsWith(QStringLiteral("ToolButton")))
    QTest::mouseClick(w.toolButton(command.toLatin1().constData()), Qt::LeftButton);
  else
    w.Click(command.toLatin1().constData());

  QCOMPARE(w.dialogs.asked.size(), std::size_t{2});
  QCOMPARE(w.dialogs.asked[1].kind, kind);
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(TableSnapshot(w.table), table);
  // The sample's rows carry the captions of the open, so this also shows that a cancelled add or
  // replace does not rebuild the list.
  QCOMPARE(w.ListTexts(), sample.rows);
  QCOMPARE(std::size_t(std::distance(fs::recursive_directory_iterator(dir.path()), {})), filesBefore);
  QCOMPARE(w.progress->timeline, timeline);
  QVERIFY(w.bar()->isHidden());
}

void WindowCommandsTest::openDialogCloseRepaintsTheWindow() {
  // The handlers are called directly, so no event loop runs: a paint after the dialog
  // can only come from the window repainting itself at once.
  TempDir dir;
  Window w;
  // Replace asks for a file only when a row is selected, so one image is added and its row clicked
  // before the cases run.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x0010A000.smg", 8)));
  w.form().AddCGClick();
  w.ClickRow(0);
  // Works off the paints still pending from the setup, so that they are not counted for the first
  // case.
  QApplication::processEvents();

  using Handler = void (corvane::mainwindow::TSDIAppForm::*)();
  struct Case {
    const char* name;
    Handler handler;
  } cases[] = {
      {"open", &corvane::mainwindow::TSDIAppForm::FileOpen1Execute},
      {"add", &corvane::mainwindow::TSDIAppForm::AddCGClick},
      {"replace", &corvane::mainwindow::TSDIAppForm::ReplBtnClick},
  };
  for (const Case& c : cases) {
    // A new counter for each case starts the count afresh.
    PaintCounter paints(&w.form());
    // Stays at -1 if the dialog never opens, which the first check below tells apart from a dialog
    // that opened before any paint.
    int duringDialog = -1;
    // Notes how many paints there were when the dialog was up. The hook refers to variables of
    // this pass, so every pass sets it anew.
    w.dialogs.whileOpen = [&] { duringDialog = paints.count; };
    (w.form().*c.handler)();  // cancelled
    QVERIFY2(duringDialog >= 0, c.name);
    // A higher count than during the dialog means the window was painted before the handler
    // returned.
    QVERIFY2(paints.count > duringDialog, c.name);
  }
}

void WindowCommandsTest::shortcutsWorkWithTheFocusInTheList() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.form().activateWindow();
  // Focus and shortcuts work in the active window, and activation comes from the window system
  // with a delay, so the test has to wait for it.
  QVERIFY(QTest::qWaitForWindowActive(&w.form()));
  w.list()->setFocus();
  QCOMPARE(QApplication::focusWidget(), w.list());

  w.dialogs.answers.push_back(Q(sample.path));
  // The key goes to the list, which handles keys of its own; the shortcut must still reach the
  // window's action.
  QTest::keyClick(w.list(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});
  QCOMPARE(w.dialogs.asked[0].title, QStringLiteral("Open SBF file"));
  QCOMPARE(w.ListTexts(), sample.rows);

  w.dialogs.answers.push_back(Q(dir / "copy.sbf"));
  QTest::keyClick(w.list(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(w.dialogs.asked.size(), std::size_t{2});
  QCOMPARE(w.dialogs.asked[1].kind, QStringLiteral("save"));
  QCOMPARE(w.dialogs.asked[1].title, QStringLiteral("Select a file to save SBF"));
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(fs::is_regular_file(dir / "copy.sbf"));
}

void WindowCommandsTest::saveWritesTheNameExactlyAsTyped() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // Drops what the open recorded, so that the first entry checked at the end belongs to a save.
  w.progress->timeline.clear();

  // No extension is added, and an existing file is replaced once the user says so.
  WriteAll(dir / "typed", Pattern(10));
  // Both menu entries ask for a name; the plain save does not fall back on the file opened.
  for (QAction* action : {w.action("FileSave1"), w.action("FileSaveAs1")}) {
    w.dialogs.answers.push_back(Q(dir / "typed"));
    // Choice 0 agrees to the replacement. It is needed in both passes: first the ten bytes written
    // above are in the way, then the file saved by the first pass.
    w.dialogs.choices.push_back(0);
    action->trigger();
  }
  QCOMPARE(w.dialogs.asks.size(), std::size_t{2});
  QCOMPARE(w.dialogs.asks[0].text, QStringLiteral("typed exists already. Replace it?"));
  // The open's dialog and one for each of the two saves.
  QCOMPARE(w.dialogs.asked.size(), std::size_t{3});
  QCOMPARE(w.dialogs.asked[1].title, QStringLiteral("Select a file to save SBF"));
  QCOMPARE(w.dialogs.asked[1].filter, QStringLiteral("SBF files (*.sbf)"));
  QCOMPARE(w.dialogs.asked[2].title, w.dialogs.asked[1].title);
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(!fs::exists(dir / "typed.sbf"));
  // The saved file splits back into the same list.
  Window again;
  again.Open(dir / "typed");
  QCOMPARE(again.ListTexts(), sample.rows);

  QCOMPARE(w.ListTexts(), sample.rows);
  // The first entry comes from the first save and the last from the second, so the bar is shown at
  // the start and gone at the end.
  QCOMPARE(w.progress->timeline.first(), QStringLiteral("show@0"));
  QCOMPARE(w.progress->timeline.last(), QStringLiteral("hide"));
  QVERIFY(w.bar()->isHidden());
}

void WindowCommandsTest::saveOfAnEmptyTableWritesTheBareHeader() {
  TempDir dir;
  Window w;
  w.dialogs.answers.push_back(Q(dir / "empty.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  QVERIFY(w.dialogs.errors.empty());
  // With no code groups nothing follows the header, so the file's size is the header's.
  QCOMPARE(fs::file_size(dir / "empty.sbf"), std::uintmax_t{770});
}

// The window's save follows SOURCE_DATE_EPOCH as build and repack do: the same bytes every
// time; a value that names no moment is a box, and nothing is written.
void WindowCommandsTest::saveDatesTheHeaderBySourceDateEpoch() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // 1709647629 seconds after the epoch is 5 March 2024, 14:07:09 UTC, the moment looked for in the
  // header below.
  qputenv("SOURCE_DATE_EPOCH", "1709647629");
  w.dialogs.answers.push_back(Q(dir / "one.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  w.dialogs.answers.push_back(Q(dir / "two.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  QVERIFY(w.dialogs.errors.empty());
  const Bytes one = ReadAll(dir / "one.sbf");
  QCOMPARE(one, ReadAll(dir / "two.sbf"));
  // The date text is 26 characters long and starts at byte 320, hence the range from 320 up to,
  // but not including, 346.
  QCOMPARE(std::string(one.begin() + 320, one.begin() + 346), std::string("Tue March 05 14:07:09 2024"));

  qputenv("SOURCE_DATE_EPOCH", "soon");
  w.dialogs.answers.push_back(Q(dir / "three.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  // The variable belongs to the whole process. It is removed before the checks, since a failing
  // one returns at once and would leave the bad value for the tests that follow.
  qunsetenv("SOURCE_DATE_EPOCH");
  // The one error comes from the third save; the two before it had already been checked to raise
  // none.
  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  QVERIFY2(w.dialogs.errors[0].startsWith(QStringLiteral("SOURCE_DATE_EPOCH is \"soon\", not a whole number")),
           qPrintable(w.dialogs.errors[0]));
  QVERIFY(!fs::exists(dir / "three.sbf"));
  QVERIFY(w.bar()->isHidden());
}

// An image edited in place in SMG after the open (same size): the saved file carries
// its new Checksum and header, so that it is sound, and the user is told; the table
// then holds what the file holds, and the next save has nothing to tell.
void WindowCommandsTest::saveWritesWhatTheImagesHoldNowAndSaysWhatChanged() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  const fs::path cg0 = dir / "SMG" / "CG0_0x00100000.smg";
  Bytes edited = ReadAll(cg0);
  // Turning over all eight bits changes the byte whatever its value, and the size stays the same,
  // so only the content can reveal the edit.
  edited[0] ^= 0xFF;
  WriteAll(cg0, edited);

  w.dialogs.answers.push_back(Q(dir / "out.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Image changed"));
  const QString& text = w.dialogs.warnings[0].second;
  QVERIFY2(text.startsWith(QStringLiteral("CG0's image changed since it was listed: Checksum ")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral(", ImageHeader ")), qPrintable(text));
  QVERIFY2(text.endsWith(QStringLiteral("(file %1); the file written carries the new values").arg(Q(cg0))),
           qPrintable(text));
  // Reads the written file afresh, so the result rests on the bytes on disk and not on the
  // window's table.
  const corvane::sbf::SbfInspection inspection = corvane::sbf::InspectSBF(dir / "out.sbf");
  QVERIFY(inspection.Sound());

  w.dialogs.answers.push_back(Q(dir / "again.sbf"));
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  // Still the one warning from the first save: the table took over the new values, so the image no
  // longer differs from it.
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  // Sizes are compared and not bytes, because nothing in this test fixes the date in the header.
  QCOMPARE(ReadAll(dir / "again.sbf").size(), ReadAll(dir / "out.sbf").size());
}

void WindowCommandsTest::anErrorShowsOneMessageAndTheWindowStaysReady_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("answer");  // relative to the scratch folder
  // The whole text, or its start when it ends in "..."; %1 stands for the scratch folder.
  QTest::addColumn<QString>("message");
  QTest::newRow("open a missing file") << "open"
                                       << "missing.sbf"
                                       << "File not found: %1/missing.sbf";
  // The message names the missing folder, not the file that was to go into it.
  QTest::newRow("save into a missing folder") << "save"
                                              << "nowhere/out.sbf"
                                              << "File not found: %1/nowhere";
  // SMG exists by then, made by the open that comes before the save.
  QTest::newRow("save onto a folder") << "save"
                                      << "SMG"
                                      << "File access denied: %1/SMG (a folder, not a regular file)";
  QTest::newRow("save onto a link")
      << "save"
      << "link.sbf"
      << "File access denied: %1/link.sbf (a symbolic link stands there; nothing is written through links)";
  QTest::newRow("add a missing image") << "add"
                                       << "CG5_0x0010A000.smg"
                                       << "File not found: %1/CG5_0x0010A000.smg";
  // The file is there and readable, so its name alone is what the command turns down.
  QTest::newRow("add a badly named image") << "add"
                                           << "sample.sbf"
                                           << "\"%1/sample.sbf\" is not named like...";
  // The test writes a file of this name, so the message is about the address and not about a
  // missing file.
  QTest::newRow("add an image whose address is no number")
      << "add"
      << "CG5_0xZZZZZZZZ.smg"
      << "\"%1/CG5_0xZZZZZZZZ.smg\" is not named like a code-group image: the address behind _0x is not 8 "
         "hexadecimal digits...";
  QTest::newRow("replace by a missing image") << "replace"
                                              << "gone.smg"
                                              << "File not found: %1/gone.smg";
}

// The box names the file after the error's text; the bar is gone, the list as it was.
void WindowCommandsTest::anErrorShowsOneMessageAndTheWindowStaysReady() {
  QFETCH(QString, command);
  QFETCH(QString, answer);
  QFETCH(QString, message);
  // Checked before anything is created, and for this row alone; the other rows need no links.
  if (answer == QStringLiteral("link.sbf")) CORVANE_WINDOW_LINUX_ONLY(kNoLinks);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  // The target does not exist. A save that followed the link would create elsewhere.sbf, which the
  // check further down would notice.
  if (kHostMakesLinks) fs::create_symlink(dir / "elsewhere.sbf", dir / "link.sbf");
  WriteAll(dir / "CG5_0xZZZZZZZZ.smg", Pattern(16));
  Window w;
  // The failing open starts from an untouched window. The other commands need a table, and replace
  // a selected row as well.
  if (command != QStringLiteral("open")) {
    w.Open(sample.path);
    w.ClickRow(2);
  }
  std::vector<QStringList> before = w.ListTexts();

  w.dialogs.answers.push_back(Q(dir.path()) + QLatin1Char('/') + answer);
  if (command == QStringLiteral("open")) QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);
  if (command == QStringLiteral("save")) QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  if (command == QStringLiteral("add")) w.Click("AddCG");
  if (command == QStringLiteral("replace")) w.Click("ReplBtn");

  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  message = message.arg(Q(dir.path()));
  // Without the three dots the rest is compared as a prefix, for messages that go on with more
  // text than the test fixes.
  if (message.endsWith(QStringLiteral("...")))
    QVERIFY2(w.dialogs.errors[0].startsWith(message.chopped(3)), qPrintable(w.dialogs.errors[0]));
  else
    QCOMPARE(w.dialogs.errors[0], message);
  // A failed add or replace leaves the list as it was; a failed open leaves it empty.
  QCOMPARE(w.ListTexts(), before);
  QVERIFY(w.bar()->isHidden());
  if (kHostMakesLinks) QVERIFY(fs::is_symlink(dir / "link.sbf") && !fs::exists(dir / "elsewhere.sbf"));

  // The window is ready for the next command.
  w.dialogs.answers.push_back(Q(sample.path));
  QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);
  // The count includes the earlier error, so 1 means that the second open raised none.
  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  QCOMPARE(w.ListTexts(), sample.rows);
  QVERIFY(w.bar()->isHidden());
}

// A file cut short is listed as far as it goes, and the user is told how much is missing.
void WindowCommandsTest::openingACutShortFileSaysHowManyBytesAreMissing() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const std::uintmax_t whole = fs::file_size(sample.path);
  // The cut falls in the images at the end of the file; the descriptions of the code groups are
  // still whole, which is why every row is listed below.
  fs::resize_file(sample.path, whole - 1000);
  Window w;
  w.Open(sample.path);
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("File cut short"));
  QCOMPARE(w.dialogs.warnings[0].second,
           QStringLiteral("%1 is cut short: its blocks need %2 bytes but it holds %3, so 1000 bytes are missing; the "
                          "images of the last code groups are incomplete.")
               .arg(Q(sample.path))
               .arg(whole)
               .arg(whole - 1000));
  QCOMPARE(w.ListTexts(), sample.rows);
  QVERIFY(w.bar()->isHidden());

  // A whole file says nothing.
  fs::resize_file(sample.path, whole);
  w.Open(sample.path);
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
}

void WindowCommandsTest::extractWritesTheTreeOfACramfsRow() {
  TempDir dir;
  Window w;
  w.Open(WriteSampleSbf(dir.path(), SampleCramfs()).path);
  // The split at the open moved the bar as well; cleared, the timeline holds the extraction alone.
  w.progress->timeline.clear();
  w.ClickRow(4);
  w.Click("ParseCG");

  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(w.dialogs.warnings.empty());
  // Just the open's dialog: the extraction picks its folder without asking.
  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});
  fs::path root = dir / "SMG" / "rootCG34";
  QCOMPARE(ReadAll(root / "hello"), (Bytes{'h', 'i'}));
  // 5000 bytes do not fit in one page of 4096, so this file also shows that pages are joined in
  // the right order.
  QCOMPARE(ReadAll(root / "etc" / "conf"), Pattern(5000, 9));
  // Four entries: the bar appears with the first report and goes when the walk is done.
  QCOMPARE(w.progress->timeline, QStringList({"show@0", "25", "50", "75", "100", "hide"}));
  QVERIFY(w.bar()->isHidden());
  // Nothing in the table or the list changes.
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
}

void WindowCommandsTest::extractWarningsComeAsBoxesAndTheWalkGoesOn() {
  TempDir dir;
  // A folder that claims 12 bytes of entries at offset 1 << 20, which is 1048576 and far beyond
  // the end of this small image.
  CramfsNode far = Dir("far", {});
  far.size = 12;
  far.offset = 1 << 20;
  // The second file follows the broken folder, so finding it on disk proves that the walk went on.
  Bytes image = BuildCramfs(Dir("", {far, RegularFile("after", Bytes{'o', 'k'})}));
  Window w;
  w.Open(WriteSampleSbf(dir.path(), image).path);
  w.ClickRow(4);
  w.Click("ParseCG");

  QVERIFY(w.dialogs.errors.empty());
  // One box comes during the walk, when the read fails, and one at its end, when the folder is
  // listed as incomplete.
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{2});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Read beyond EOF"));
  QCOMPARE(w.dialogs.warnings[0].second, QStringLiteral("1048576 ") + Q(dir / "SMG" / "rootCG34" / "far"));
  // The folder whose entries are missing is named once the walk is done.
  QCOMPARE(w.dialogs.warnings[1].first, QStringLiteral("Incomplete files"));
  QCOMPARE(w.dialogs.warnings[1].second, "1 file incomplete:\n" + Q(dir / "SMG" / "rootCG34" / "far") +
                                             ": its entry list runs past the end of the image at offset 1048576: "
                                             "the entries from there on are missing");
  QCOMPARE(ReadAll(dir / "SMG" / "rootCG34" / "after"), (Bytes{'o', 'k'}));
  QVERIFY(w.bar()->isHidden());
}

void WindowCommandsTest::incompleteFilesComeInOneBoxAtTheEnd() {
  // A file with a damaged page and 25 files whose pages each inflate to less than their
  // share: one box names the first 20 and counts the rest, rather than 26 boxes to click away.
  TempDir dir;
  Bytes damaged = ZlibStream(Bytes{'x'});
  // A zlib stream ends in a checksum of its data. Changing the last bit leaves the compressed data
  // readable but makes the check fail, hence "incorrect data check" below.
  damaged.back() ^= 1;
  std::vector<CramfsNode> files{RawFile("damaged", 4096, {damaged})};
  for (int i = 0; i < 25; ++i) {
    char name[8];
    // The names run from f00 to f24, three characters and the closing zero, which fit in the eight
    // bytes.
    std::snprintf(name, sizeof name, "f%02d", i);
    // The file claims 4096 bytes, but its only page inflates to the single byte x.
    files.push_back(RawFile(name, 4096, {ZlibStream(Bytes{'x'})}));
  }
  Window w;
  w.Open(WriteSampleSbf(dir.path(), BuildCramfs(Dir("", files))).path);
  w.ClickRow(4);
  w.Click("ParseCG");

  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Incomplete files"));
  const QStringList lines = w.dialogs.warnings[0].second.split('\n');
  // A heading, 20 named files and the line that counts the rest: 26 - 20 = 6 more.
  QCOMPARE(lines.size(), 22);
  QCOMPARE(lines[0], QStringLiteral("26 files incomplete:"));
  QVERIFY2(lines[1].startsWith("Damaged: " + Q(dir / "SMG" / "rootCG34" / "damaged") +
                               ": page 1: incorrect data check (stored at offset "),
           qPrintable(lines[1]));
  QCOMPARE(lines[2], Q(dir / "SMG" / "rootCG34" / "f00") +
                         ": page 1 inflates to 1 bytes instead of 4096; the rest of it is written as zeros");
  QCOMPARE(lines[21], QStringLiteral("... and 6 more"));
  // A page that fails its check is written wholly as zeros; even the byte x that it held is not
  // kept.
  QCOMPARE(ReadAll(dir / "SMG" / "rootCG34" / "damaged"), Bytes(4096, 0));
  // The last file is not named in the box, yet it is written at its full size like the others.
  QCOMPARE(fs::file_size(dir / "SMG" / "rootCG34" / "f24"), 4096u);
}

void WindowCommandsTest::aFailedExtractionNamesTheFileAndHidesTheBar() {
  CORVANE_WINDOW_LINUX_ONLY(kNoLinks);
  // A link where the root folder goes is never followed: the command ends there.
  TempDir dir;
  Window w;
  w.Open(WriteSampleSbf(dir.path(), SampleCramfs()).path);
  // A real, empty folder behind the link: anything written through the link would turn up there.
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "SMG" / "rootCG34");
  w.ClickRow(4);
  w.Click("ParseCG");

  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  // Only the start of the message is compared, up to the reason why the command stopped.
  const QString expected = "File access denied: " + Q(dir / "SMG" / "rootCG34") + " (a symbolic link stands there";
  QVERIFY2(w.dialogs.errors[0].startsWith(expected), qPrintable(w.dialogs.errors[0]));
  QVERIFY(fs::is_empty(dir / "elsewhere"));
  QVERIFY(w.bar()->isHidden());
}

void WindowCommandsTest::exitClosesTheWindowAndLeavesTheFiles() {
  TempDir dir;
  Window w;
  w.Open(WriteSampleSbf(dir.path(), SampleCramfs()).path);
  QVERIFY(w.form().isVisible());
  // Goes through the menu action, as a user would, instead of closing the window directly.
  w.action("FileExit1")->trigger();
  QVERIFY(!w.form().isVisible());
  // The one dialog is the open's, so leaving asks for no confirmation when the table is unchanged.
  QVERIFY(w.dialogs.asked.size() == 1 && w.dialogs.errors.empty());
  // The images and the header file of the split outlast the window; closing deletes just the
  // images of removed rows.
  QVERIFY(fs::exists(dir / "SMG" / "SBFHeader.hdr"));
  QVERIFY(fs::exists(dir / "SMG" / "CG34_0x00400000.smg"));
}

// Supplies main with a QApplication, which widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
