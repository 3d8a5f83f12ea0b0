// Edits that say what they did and can be taken back: 移除 and Ctrl+Z, 增加 of a code
// group the table holds, 替换 by an image without CRAMFS; and a window that stays usable:
// columns that stretch, rows that name their images, a bar that names its command, a
// selection that stays.

#include <QAction>
#include <QHeaderView>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "sbf_fixture.h"
#include "window_harness.h"

using namespace corvane::test;
using corvane::mainwindow::EditsAnswer;
namespace fs = std::filesystem;

// Lets the optional answer be a column of test data, where an empty optional differs from 0, the
// first choice.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

void Undo(Window& w) { QTest::keyClick(w.list(), Qt::Key_Z, Qt::ControlModifier); }

// Column 0 alone is enough to tell which rows are there and whether the captions follow RDL or CG
// numbers: code group 7 reads RDL3 after an open and CG7 after an add.
QStringList Captions(const Window& w) {
  QStringList captions;
  for (const QStringList& row : w.ListTexts()) captions.append(row[0]);
  return captions;
}

}  // namespace

// Rows are counted from 0 in these tests but from 1 in the texts the window shows: row 1 here is
// "row 2" in a question. The sample opens as RDL1, CG0, CG1, RDL3, CG34, and the row numbers in
// the tests rest on that order.
class WindowEditsTest : public QObject {
  Q_OBJECT

 private slots:
  void ctrlZPutsBackTheRowsRemovedLastFirst();
  void anotherEditEndsWhatCtrlZCanPutBack();
  void theImagesOfRemovedRowsGoWhenTheTableIsClosed();
  void anImageARowNamesAgainIsNotDeleted();
  void addingACodeGroupTheTableHoldsAsks_data();
  void addingACodeGroupTheTableHoldsAsks();
  void replacingACramfsImageByOneWithoutSaysSo_data();
  void replacingACramfsImageByOneWithoutSaysSo();
  void columnsStretchWithTheWindow();
  void eachRowNamesItsImage();
  void theProgressBarSaysWhichCommandRuns_data();
  void theProgressBarSaysWhichCommandRuns();
  void theSelectedRowStaysSelectedAfterASave();
};

void WindowEditsTest::ctrlZPutsBackTheRowsRemovedLastFirst() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.form().resize(1000, w.form().height());
  w.ClickRow(1);
  w.Click("RemCG");
  // The rows have moved up: with CG0 gone, row 2 is RDL3, which was row 3.
  w.ClickRow(2);
  w.Click("RemCG");
  QCOMPARE(Captions(w), (QStringList{"RDL1", "CG1", "CG34"}));
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf*"));

  // The later removal comes back first. RDL3 returns to index 2, its place in the list it was
  // removed from, which the message counts as row 3.
  Undo(w);
  QCOMPARE(Captions(w), (QStringList{"RDL1", "CG1", "RDL3", "CG34"}));
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Put RDL3 back as row 3: 4 code groups"));
  // value(0) gives an invalid index with row -1 when nothing is selected, so the check fails
  // instead of reading past the list.
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), 2);
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf*"));

  // The last one back: the table is the file's again, with nothing to save.
  Undo(w);
  QCOMPARE(w.ListTexts(), sample.rows);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf"));
  QVERIFY(fs::exists(w.table.Entries[1].FileName));

  Undo(w);
  QCOMPARE(w.ListTexts(), sample.rows);
  QCOMPARE(w.statusBar()->currentMessage(),
           QStringLiteral("Nothing to undo: Ctrl+Z puts back rows removed since the last other change"));
  // What undo restored must also be complete for writing: the saved file, split anew, has to list
  // the same rows.
  w.Save(dir / "out.sbf");
  Window again;
  again.Open(dir / "out.sbf");
  QCOMPARE(again.ListTexts(), sample.rows);
}

void WindowEditsTest::anotherEditEndsWhatCtrlZCanPutBack() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(1);
  w.Click("RemCG");
  // CG9 goes in ahead of CG34. The add is a change of another kind, so CG0 cannot come back, and
  // from then on the captions show CG numbers, CG7 in place of RDL3.
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG9_0x00300000.smg", 64)));
  w.Click("AddCG");
  Undo(w);
  QCOMPARE(Captions(w), (QStringList{"RDL1", "CG1", "CG7", "CG9", "CG34"}));
  QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Nothing to undo")));
}

void WindowEditsTest::theImagesOfRemovedRowsGoWhenTheTableIsClosed() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const fs::path mine = WriteImage(dir.path(), "CG9_0x00300000.smg", 64);
  Window w;
  w.Open(sample.path);
  w.dialogs.answers.push_back(Q(mine));
  w.Click("AddCG");
  // Entry 1 is CG0, whose image the split wrote into SMG, while CG9's file was there before and
  // was only added. The path is read now because the entry leaves the table with the removal.
  const fs::path split = w.table.Entries[1].FileName;
  w.ClickRow(1);
  w.Click("RemCG");
  w.ClickRow(3);  // CG9, the user's own image
  w.Click("RemCG");
  QVERIFY(fs::exists(split));

  w.dialogs.editsAnswers.push_back(EditsAnswer::Discard);
  w.action("FileExit1")->trigger();
  QVERIFY(!w.form().isVisible());
  // The image the split wrote goes, as 移除 always had it; the user's file stays.
  QVERIFY(!fs::exists(split));
  QVERIFY(fs::exists(mine));
}

void WindowEditsTest::anImageARowNamesAgainIsNotDeleted() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  const fs::path image = w.table.Entries[1].FileName;
  w.ClickRow(1);
  w.Click("RemCG");
  // The file chosen is the very one the removed row named, so it is at once the image of a removed
  // row and in use by a new one. Use decides: it must still be there after the save.
  w.dialogs.answers.push_back(Q(image));
  w.Click("AddCG");
  QVERIFY(w.dialogs.asks.empty());  // CG0 is not in the table any more
  w.Save(dir / "out.sbf");
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(fs::exists(image));
  QCOMPARE(w.table.Entries[1].FileName, image);
}

void WindowEditsTest::addingACodeGroupTheTableHoldsAsks_data() {
  QTest::addColumn<QString>("image");              // a file name in the folder "new"
  QTest::addColumn<std::optional<int>>("answer");  // none: the question goes back
  QTest::addColumn<QString>("question");           // empty: none
  QTest::addColumn<QStringList>("captions");       // after the add
  QTest::addColumn<int>("row");                    // that holds the new image, -1 none
  // Paths in the question are relative to the SBF file's folder; the test turns the slashes into
  // the host's. The range 00100000..00100063 is the old row's 100 bytes, not the 32 of the new
  // image.
  const QString cg0 = QStringLiteral(
      "CG0 is in the table already (row 2, 00100000..00100063, image SMG/CG0_0x00100000.smg). Put "
      "new/CG0_0x00100000.smg into that row in its place, or add a second CG0 row?");
  const QStringList stock = {"RDL1", "CG0", "CG1", "RDL3", "CG34"};
  // 0 is the index of "Replace the row" and 1 that of "Add a second row". Either way the new image
  // ends up in row 1, since a second row goes in ahead of the old CG0.
  QTest::newRow("replace the row") << "CG0_0x00100000.smg" << std::optional<int>(0) << cg0
                                   << QStringList{"RDL1", "CG0", "CG1", "CG7", "CG34"} << 1;
  QTest::newRow("add a second row") << "CG0_0x00100000.smg" << std::optional<int>(1) << cg0
                                    << QStringList{"RDL1", "CG0", "CG0", "CG1", "CG7", "CG34"} << 1;
  QTest::newRow("cancelled") << "CG0_0x00100000.smg" << std::optional<int>() << cg0 << stock << -1;
  // The row read as RDL3 is code group 7.
  QTest::newRow("a code group listed by its RDL number")
      << "CG7_0x00200000.smg" << std::optional<int>(0)
      << "CG7 is in the table already (row 4, 00200000..002000FF, image SMG/CG7_0x00200000.smg). Put "
         "new/CG7_0x00200000.smg into that row in its place, or add a second CG7 row?"
      << QStringList{"RDL1", "CG0", "CG1", "CG7", "CG34"} << 3;
  QTest::newRow("an RDL entry") << "RDL1_0x00020000.smg" << std::optional<int>(0)
                                << "RDL1 is in the table already (row 1, 00020000..0002003F, image "
                                   "SMG/RDL1_0x00020000.smg). Put new/RDL1_0x00020000.smg into that row in its "
                                   "place, or add a second RDL1 row?"
                                << QStringList{"RDL1", "CG0", "CG1", "CG7", "CG34"} << 0;
  QTest::newRow("a code group not in the table") << "CG9_0x00300000.smg" << std::optional<int>() << ""
                                                 << QStringList{"RDL1", "CG0", "CG1", "CG7", "CG9", "CG34"} << 4;
}

void WindowEditsTest::addingACodeGroupTheTableHoldsAsks() {
  QFETCH(QString, image);
  QFETCH(std::optional<int>, answer);
  QFETCH(QString, question);
  QFETCH(QStringList, captions);
  QFETCH(int, row);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  fs::create_directory(dir / "new");
  const fs::path file = WriteImage(dir / "new", image.toStdString(), 0x20, 5);
  Window w;
  w.Open(sample.path);
  const auto before = TableSnapshot(w.table);
  w.dialogs.answers.push_back(Q(file));
  w.dialogs.choices.push_back(answer);
  w.Click("AddCG");

  QStringList asked;
  for (const auto& q : w.dialogs.asks) asked.append(q.text);
  QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{HostSeparators(question)});
  if (!question.isEmpty()) QCOMPARE(w.dialogs.asks[0].choices, (QStringList{"Replace the row", "Add a second row"}));
  QVERIFY(w.dialogs.errors.empty());
  const QStringList unchanged = {"RDL1", "CG0", "CG1", "RDL3", "CG34"};
  QCOMPARE(Captions(w), row < 0 ? unchanged : captions);
  if (row < 0) {
    QCOMPARE(TableSnapshot(w.table), before);
    return;
  }
  // Checks which row got the image: with a second CG0 the captions alone cannot tell the new one
  // from the old.
  QCOMPARE(w.table.Entries[static_cast<std::size_t>(row)].FileName, file);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::CGNumber));
}

void WindowEditsTest::replacingACramfsImageByOneWithoutSaysSo_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("cramfsImage");  // the new image holds CRAMFS
  QTest::addColumn<bool>("warned");
  // Only the loss of CRAMFS calls for a warning. Row 4 is CG34, the sample's one CRAMFS image; row
  // 1 is CG0, which holds plain pattern bytes.
  QTest::newRow("CRAMFS by none") << 4 << false << true;
  QTest::newRow("CRAMFS by CRAMFS") << 4 << true << false;
  QTest::newRow("none by none") << 1 << false << false;
}

void WindowEditsTest::replacingACramfsImageByOneWithoutSaysSo() {
  QFETCH(int, row);
  QFETCH(bool, cramfsImage);
  QFETCH(bool, warned);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const fs::path image = dir / "other.smg";
  WriteAll(image, cramfsImage ? SampleCramfs() : Pattern(64, 6));
  Window w;
  w.Open(sample.path);
  w.ClickRow(row);
  w.dialogs.answers.push_back(Q(image));
  w.Click("ReplBtn");

  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.table.Entries[static_cast<std::size_t>(row)].FileName, image);
  const std::vector<std::pair<QString, QString>> expected{
      {"No CRAMFS file system",
       "CG34's new image other.smg holds no CRAMFS file system, unlike the one it replaces: 解析 CG and 打包 CG "
       "refuse it."}};
  using Warnings = std::vector<std::pair<QString, QString>>;
  // The alias keeps the comma in std::pair<QString, QString> out of the macro's argument list,
  // where it would be taken to part two arguments.
  QCOMPARE(w.dialogs.warnings, warned ? expected : Warnings());
}

void WindowEditsTest::columnsStretchWithTheWindow() {
  Window w;
  const int opening[] = {70, 120, 120, 60};
  auto widths = [&] {
    std::vector<int> all;
    for (int c = 0; c < w.list()->columnCount(); ++c) all.push_back(w.list()->columnWidth(c));
    return all;
  };
  QCOMPARE(widths(), std::vector<int>(std::begin(opening), std::end(opening)));
  // 370 pixels of columns in a list of 404; 300 more share in the proportion of the columns.
  w.form().resize(w.form().width() + 300, w.form().height());
  QTRY_COMPARE(w.list()->width(), 704);
  // The 704 - 404 = 300 new pixels take the columns from 370 to 670. 70 * 670 / 370 is 126.76, cut
  // to 126; 120 gives 217 twice; 60 would give 108, but the last column takes what is left: 670 -
  // 126 - 217 - 217 = 110.
  QCOMPARE(widths(), (std::vector<int>{126, 217, 217, 110}));
  w.form().resize(w.form().width() - 300, w.form().height());
  QTRY_COMPARE(w.list()->width(), 404);
  // Going back must give the opening widths exactly, so the cut-off fractions may not add up from
  // one resize to the next.
  QCOMPARE(widths(), std::vector<int>(std::begin(opening), std::end(opening)));
}

void WindowEditsTest::eachRowNamesItsImage() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  for (int r = 0; r < w.list()->rowCount(); ++r)
    for (int c = 0; c < w.list()->columnCount(); ++c)
      QCOMPARE(w.list()->item(r, c)->toolTip(),
               HostSeparators("Image: SMG/") + Q(w.table.Entries[static_cast<std::size_t>(r)].FileName.filename()));
  w.ClickRow(2);
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "other.smg", 80)));
  w.Click("ReplBtn");
  // other.smg lies beside the SBF file and not in SMG, so its name stands without a folder.
  QCOMPARE(w.list()->item(2, 0)->toolTip(), QStringLiteral("Image: other.smg"));
}

void WindowEditsTest::theProgressBarSaysWhichCommandRuns_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("text");  // what the bar says while it runs, its percentage aside
  QTest::newRow("open") << "open"
                        << "Opening sample.sbf: ";
  QTest::newRow("save") << "save"
                        << "Saving out.sbf: ";
  QTest::newRow("extract") << "extract"
                           << "Extracting CG34: ";
  QTest::newRow("pack") << "pack"
                        << "Packing CG34: ";
  QTest::newRow("the comparison before a save") << "compare"
                                                << "Comparing extracted trees with their images: ";
}

void WindowEditsTest::theProgressBarSaysWhichCommandRuns() {
  QFETCH(QString, command);
  QFETCH(QString, text);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  if (command != "open") w.Open(sample.path);
  // Packing and the comparison need a tree extracted from CG34 first. The hold below is made after
  // this, so it cannot catch the extraction.
  if (command == "pack" || command == "compare") {
    w.ClickRow(4);
    w.Click("ParseCG");
  }
  w.ClickRow(4);
  QString shown;
  // The bar shows before open and save begin, and with the first report of the others.
  const bool atStart = command == "open" || command == "save";
  // The text has to be read while the command works, which is before the calls below return.
  // WorkHold stops the worker and runs the second function on the window's thread, where widgets
  // may be used. A report of -1 stands for the start.
  WorkHold hold(
      w, [atStart](int report) { return atStart ? report == -1 : report > 0; },
      [&] { shown = w.bar()->isVisible() ? w.bar()->text() : QStringLiteral("(hidden)"); });
  if (command == "open") w.Open(sample.path);
  if (command == "save" || command == "compare") w.Save(dir / "out.sbf");
  if (command == "extract") w.Click("ParseCG");
  if (command == "pack") w.Click("PackCG");
  // Without a hold, shown would stay empty: either no report matched or the work ran on the
  // window's own thread.
  QVERIFY(hold.Held());
  QVERIFY2(shown.startsWith(text) && shown.endsWith(QLatin1Char('%')), qPrintable(shown));
  QVERIFY(w.dialogs.errors.empty());
}

void WindowEditsTest::theSelectedRowStaysSelectedAfterASave() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(3);
  w.Save(dir / "out.sbf");
  // The file is checked first: a save that failed could leave the selection alone as well and pass
  // for a success.
  QVERIFY(fs::exists(dir / "out.sbf"));
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), 3);
}

QTEST_MAIN(WindowEditsTest)
#include "window_edits_test.moc"
