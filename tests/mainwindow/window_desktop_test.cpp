// Desktop habits: files dropped on the window, the files opened last in the 文件 menu,
// Delete in the list, and a close that would lose edits.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "sbf_fixture.h"
#include "window_harness.h"

using namespace corvane::test;
using corvane::mainwindow::EditsAnswer;
namespace fs = std::filesystem;

// Test data travels in a QVariant, so addColumn needs EditsAnswer as a metatype;
// QList<EditsAnswer> is then covered too.
Q_DECLARE_METATYPE(EditsAnswer)

namespace {

// The 文件 menu's entries as the user sees them; a separator reads "-".
QStringList MenuTexts(Window& w) {
  // The texts keep the raw "&" of the access letters, so the expected lists must spell them as
  // well. Hidden entries are left out, so a hidden separator adds no "-".
  QStringList texts;
  QMenu* file = w.form().menuBar()->actions().at(0)->menu();
  for (QAction* item : file->actions())
    if (item->isVisible()) texts.append(item->isSeparator() ? QStringLiteral("-") : item->text());
  return texts;
}

// Picks the entries by the start of their object name and keeps the menu's order, so index 0 is
// the file opened last. Unlike MenuTexts it does not look at visibility: a hidden entry of that
// name would count here.
QList<QAction*> RecentItems(Window& w) {
  QList<QAction*> items;
  for (QAction* item : w.form().menuBar()->actions().at(0)->menu()->actions())
    if (item->objectName().startsWith(QStringLiteral("RecentFile"))) items.append(item);
  return items;
}

}  // namespace

// QTest runs the private slots as tests; one with a _data partner runs once for each row the
// partner adds. The names and types given to addColumn must match the QFETCH lines of the test. A
// test makes its own scratch folder and Window, so no table or dialog queue passes from one to the
// next.
class WindowDesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void aDroppedFileIsOpenedOrAdded_data();
  void aDroppedFileIsOpenedOrAdded();
  void theFilesOpenedLastAreOfferedInTheFileMenu();
  void theFileMenuKeepsEightFilesAtTheMost();
  void deleteInTheListRemovesTheSelectedRow();
  void closingWithEditsAsksWhetherToSave_data();
  void closingWithEditsAsksWhetherToSave();
  void openingOverEditsAsksWhetherToSave_data();
  void openingOverEditsAsksWhetherToSave();
};

void WindowDesktopTest::aDroppedFileIsOpenedOrAdded_data() {
  QTest::addColumn<QStringList>("names");  // in the scratch folder; "http:" marks a remote file
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("rows");  // after the drop; the sample's list has 5
  QTest::addColumn<QString>("title");
  QTest::newRow("an SBF file is opened") << QStringList{"other/second.sbf"} << true << 5 << "Ravelin - second.sbf";
  QTest::newRow("an upper-case suffix") << QStringList{"other/SECOND.SBF"} << true << 5 << "Ravelin - SECOND.SBF";
  // CG9 is new to the table, so the sample's 5 rows become 6, and the edit puts the "*" on the
  // title. Opening replaces the list and leaves the title plain.
  QTest::newRow("an image is added") << QStringList{"CG9_0x00300000.smg"} << true << 6 << "Ravelin - sample.sbf*";
  QTest::newRow("a text file") << QStringList{"notes.txt"} << false << 5 << "Ravelin - sample.sbf";
  // Each of the two files would be taken alone, yet a drop of both is refused; the list and the
  // title stay as they were.
  QTest::newRow("two files") << QStringList{"other/second.sbf", "CG9_0x00300000.smg"} << false << 5
                             << "Ravelin - sample.sbf";
  QTest::newRow("a remote file") << QStringList{"http:second.sbf"} << false << 5 << "Ravelin - sample.sbf";
}

void WindowDesktopTest::aDroppedFileIsOpenedOrAdded() {
  QFETCH(QStringList, names);
  QFETCH(bool, accepted);
  QFETCH(int, rows);
  QFETCH(QString, title);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  fs::create_directory(dir / "other");
  WriteAll(dir / "other" / "second.sbf", ReadAll(sample.path));
  WriteAll(dir / "other" / "SECOND.SBF", ReadAll(sample.path));
  WriteImage(dir.path(), "CG9_0x00300000.smg", 64);
  WriteAll(dir / "notes.txt", Pattern(10));
  Window w;
  w.Open(sample.path);

  QList<QUrl> urls;
  // mid(5) cuts the "http:" mark off, so the URL ends in second.sbf and differs from an accepted
  // file in its scheme and host, not in its suffix.
  for (const QString& name : names)
    urls.append(name.startsWith(QStringLiteral("http:"))
                    ? QUrl(QStringLiteral("http://example.org/") + name.mid(5))
                    : QUrl::fromLocalFile(Q(dir.path()) + QLatin1Char('/') + name));
  DropResult result = w.DropOnList(urls);
  QCOMPARE(result.acceptedWhileDragged, accepted);
  QCOMPARE(result.acceptedOnDrop, accepted);
  // The command runs once the drop is over.
  QTRY_COMPARE(w.ShownTitle(), title);
  // A refused drop leaves the title as it was, so the wait above passes at once and says nothing
  // about a command still queued. Flushing the queue here gives the checks below their meaning.
  QCoreApplication::sendPostedEvents();  // a command the drop queued, if any, has run by now
  QCOMPARE(w.list()->rowCount(), rows);
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.dialogs.asked.size(), std::size_t{1});  // the first open's: a drop asks for nothing
  // Opening splits the file into an SMG folder beside it. The row with two files also starts with
  // "other/", so accepted has to be checked too.
  if (names.first().startsWith(QStringLiteral("other/")) && accepted)
    QVERIFY(fs::is_regular_file(dir / "other" / "SMG" / "CG34_0x00400000.smg"));
}

void WindowDesktopTest::theFilesOpenedLastAreOfferedInTheFileMenu() {
  TempDir dir;
  // The settings file lives in a folder of its own because two windows must share it in turn; a
  // Window made without a path uses its own settings folder.
  TempDir settings;
  std::vector<fs::path> files;
  for (const char* folder : {"a", "R&D"}) {
    fs::create_directory(dir / folder);
    files.push_back(WriteSampleSbf(dir / folder, SampleCramfs()).path);
  }
  const QString a = Q(files[0]), rd = Q(files[1]);
  {
    // This scope ends the first run: the window and its QSettings are destroyed, which writes the
    // settings to the file, before the second run reads them.
    Window w(settings / "corvane.conf");
    QCOMPARE(MenuTexts(w), (QStringList{"&打开", " &另存为...", "-", "&退出"}));
    w.Open(files[0]);
    w.Open(files[1]);
    // Opening a file again moves it to the front rather than listing it twice; a file
    // that fails to open is not listed.
    w.Open(files[0]);
    w.Open(dir / "missing.sbf");
    QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
    // An "&" in a path is shown, not taken as the access letter.
    QCOMPARE(MenuTexts(w), (QStringList{"&打开", " &另存为...", "-", "&1 " + a, "&2 " + QString(rd).replace("&", "&&"),
                                        "-", "&退出"}));
    QCOMPARE(RecentItems(w).at(1)->statusTip(), rd);
  }
  // The next run offers the same files, and picking one opens it.
  Window next(settings / "corvane.conf");
  QCOMPARE(RecentItems(next).size(), 2);
  // Entry 1 is the R&D file. A file dialog would be recorded in asked, so its being empty shows
  // that the path came from the entry.
  RecentItems(next).at(1)->trigger();
  QVERIFY(next.dialogs.asked.empty());
  QVERIFY(next.dialogs.errors.empty());
  QCOMPARE(next.ShownTitle(), QStringLiteral("Ravelin - sample.sbf"));
  // Both files are called sample.sbf and give the same title, so the working folder is what tells
  // that the one in R&D was opened.
  QCOMPARE(next.table.WorkingFolder, dir / "R&D" / "SMG");
  QCOMPARE(next.list()->rowCount(), 5);
  QCOMPARE(RecentItems(next).at(0)->statusTip(), rd);
  QCOMPARE(RecentItems(next).at(1)->statusTip(), a);
}

void WindowDesktopTest::theFileMenuKeepsEightFilesAtTheMost() {
  TempDir dir;
  Window w;
  for (int i = 1; i <= 9; ++i) {
    fs::path folder = dir / std::to_string(i);
    fs::create_directory(folder);
    w.Open(WriteSampleSbf(folder, SampleCramfs()).path);
  }
  QList<QAction*> items = RecentItems(w);
  QCOMPARE(items.size(), 8);
  for (int k = 0; k < 8; ++k) {
    QCOMPARE(items.at(k)->text().left(3), QStringLiteral("&%1 ").arg(k + 1));
    // Newest first: entry 0 is folder 9 and entry 7 is folder 9 - 7 = 2. Folder 1, the oldest of
    // the nine, has dropped out.
    QCOMPARE(items.at(k)->statusTip(), Q(dir / std::to_string(9 - k) / "sample.sbf"));
  }
}

void WindowDesktopTest::deleteInTheListRemovesTheSelectedRow() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  // QApplication::focusWidget() gives null while no window of the application is active, so the
  // test waits for activation before it relies on focus.
  w.form().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.form()));
  const fs::path image = w.table.Entries[1].FileName;

  // Nothing selected: nothing goes.
  w.list()->setFocus();
  QTest::keyClick(w.list(), Qt::Key_Delete);
  QCOMPARE(w.list()->rowCount(), 5);

  w.ClickRow(1);
  QCOMPARE(QApplication::focusWidget(), w.list());
  QTest::keyClick(w.list(), Qt::Key_Delete);
  std::vector<QStringList> expected = sample.rows;
  // Row 1 is CG0. The other rows keep their texts, RDL3 included: a removal does not change the
  // captions from RDL to CG numbers.
  expected.erase(expected.begin() + 1);
  QCOMPARE(w.ListTexts(), expected);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
  QVERIFY(fs::exists(image));  // until the table is saved or closed, for Ctrl+Z
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf*"));
  QVERIFY(w.dialogs.asked.size() == 1 && w.dialogs.errors.empty());
}

void WindowDesktopTest::closingWithEditsAsksWhetherToSave_data() {
  QTest::addColumn<bool>("edited");
  QTest::addColumn<QList<EditsAnswer>>("answer");  // empty: no question expected
  QTest::addColumn<QString>("saveAs");             // the save dialog's answer; empty cancels it
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("saved");
  QTest::newRow("no edits") << false << QList<EditsAnswer>{} << "" << true << false;
  QTest::newRow("edits given up") << true << QList<EditsAnswer>{EditsAnswer::Discard} << "" << true << false;
  QTest::newRow("close cancelled") << true << QList<EditsAnswer>{EditsAnswer::Cancel} << "" << false << false;
  QTest::newRow("edits saved") << true << QList<EditsAnswer>{EditsAnswer::Save} << "out.sbf" << true << true;
  QTest::newRow("save dialog cancelled") << true << QList<EditsAnswer>{EditsAnswer::Save} << "" << false << false;
  // The folder nowhere is not created, so the file cannot be written. Choosing Save is not enough
  // to close: the window stays, with its edits, until a save has gone through.
  QTest::newRow("save fails") << true << QList<EditsAnswer>{EditsAnswer::Save} << "nowhere/out.sbf" << false << false;
}

void WindowDesktopTest::closingWithEditsAsksWhetherToSave() {
  QFETCH(bool, edited);
  QFETCH(QList<EditsAnswer>, answer);
  QFETCH(QString, saveAs);
  QFETCH(bool, closes);
  QFETCH(bool, saved);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  if (edited) {
    w.ClickRow(1);
    w.Click("RemCG");
  }
  const std::vector<QStringList> listed = w.ListTexts();
  for (EditsAnswer a : answer) w.dialogs.editsAnswers.push_back(a);
  // An empty saveAs queues nothing, and the fake dialog answers an empty queue with a cancel.
  if (!saveAs.isEmpty()) w.dialogs.answers.push_back(Q(dir.path()) + QLatin1Char('/') + saveAs);

  w.action("FileExit1")->trigger();

  QCOMPARE(w.dialogs.questions.size(), std::size_t(answer.size()));
  if (!answer.isEmpty())
    QCOMPARE(w.dialogs.questions[0],
             QStringLiteral("The code groups of sample.sbf have changed. Save them in an SBF file before closing?"));
  QCOMPARE(w.form().isVisible(), !closes);
  QCOMPARE(fs::exists(dir / "out.sbf"), saved);
  QCOMPARE(w.dialogs.errors.size(), std::size_t(saveAs.startsWith(QStringLiteral("nowhere")) ? 1 : 0));
  if (!closes) QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf*"));
  if (saved) {
    Window again;
    again.Open(dir / "out.sbf");
    QCOMPARE(again.ListTexts().size(), listed.size());
  }
}

void WindowDesktopTest::openingOverEditsAsksWhetherToSave_data() {
  QTest::addColumn<EditsAnswer>("answer");
  QTest::addColumn<QString>("saveAs");  // the save dialog's answer; empty cancels it
  QTest::addColumn<QString>("title");   // after the open
  QTest::addColumn<bool>("saved");
  QTest::newRow("edits given up") << EditsAnswer::Discard << ""
                                  << "Ravelin - second.sbf" << false;
  QTest::newRow("open cancelled") << EditsAnswer::Cancel << ""
                                  << "Ravelin - sample.sbf*" << false;
  QTest::newRow("edits saved") << EditsAnswer::Save << "out.sbf"
                               << "Ravelin - second.sbf" << true;
  QTest::newRow("save dialog cancelled") << EditsAnswer::Save << ""
                                         << "Ravelin - sample.sbf*" << false;
}

void WindowDesktopTest::openingOverEditsAsksWhetherToSave() {
  QFETCH(EditsAnswer, answer);
  QFETCH(QString, saveAs);
  QFETCH(QString, title);
  QFETCH(bool, saved);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  fs::create_directory(dir / "other");
  WriteAll(dir / "other" / "second.sbf", ReadAll(sample.path));
  Window w;
  w.Open(sample.path);
  w.ClickRow(1);
  w.Click("RemCG");
  // Four of the sample's 5 rows are left. second.sbf is a copy of the sample, so an open that goes
  // on lists edited + 1 = 5.
  const std::size_t edited = w.ListTexts().size();
  w.dialogs.editsAnswers.push_back(answer);
  // The open dialog is answered first, the save dialog the question leads to after it.
  w.dialogs.answers.push_back(Q(dir / "other" / "second.sbf"));
  if (!saveAs.isEmpty()) w.dialogs.answers.push_back(Q(dir.path()) + QLatin1Char('/') + saveAs);

  // The button is clicked directly because Window::Open would queue its path behind saveAs, and
  // the open dialog would then take the wrong answer.
  QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);

  QCOMPARE(w.dialogs.questions.size(), std::size_t{1});
  QCOMPARE(w.dialogs.questions[0], QStringLiteral("The code groups of sample.sbf have changed. Save them in an SBF "
                                                  "file before opening second.sbf?"));
  QCOMPARE(w.ShownTitle(), title);
  // Kept edits stay in the list; an open that goes on lists the other file whole.
  QCOMPARE(w.ListTexts().size(), title.endsWith(QLatin1Char('*')) ? edited : edited + 1);
  QCOMPARE(fs::exists(dir / "out.sbf"), saved);
  if (saved) {
    Window again;
    again.Open(dir / "out.sbf");
    // The saved file holds the 4 edited rows, not the 5 of the file opened after the save.
    QCOMPARE(again.ListTexts().size(), edited);
  }
}

QTEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
