// What the window asks before it loses the user's work: a file replaced by a save, a tree
// edited but never packed, rows whose load addresses collide; what 打包 CG put in; and
// where the file dialogs start.

#include <QAction>
#include <QIcon>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <optional>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "sbf_fixture.h"
#include "vdecsmg/extract_cramfs.h"
#include "window_harness.h"

using namespace corvane::test;
using corvane::mainwindow::EditsAnswer;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

constexpr int kCramfsRow = 4;

// Edits the extracted tree of the sample: one file changed, an editor's leftover added.
void EditTree(const fs::path& root) {
  WriteAll(root / "hello", Text("hello, edited\n"));
  WriteAll(root / "etc" / "config.ini~", Text("leftover\n"));
}

const QString kDiffers =
    HostSeparators("SMG/rootCG34 differs from CG34's image (1 file changed, 1 added). Pack it first?");
const QString kDifferences =
    QStringLiteral("added /etc/config.ini~ (file, 9 bytes)\n/hello: size 2 -> 14\n/hello: content changed");

QStringList AskedTexts(const Window& w) {
  QStringList texts;
  for (const auto& question : w.dialogs.asks) texts.append(question.text);
  return texts;
}

// The image of CG34 in a saved file, split again elsewhere.
Bytes SavedCramfsImage(const fs::path& sbf) {
  TempDir other;
  fs::copy_file(sbf, other / "copy.sbf");
  Window again;
  again.Open(other / "copy.sbf");
  return ReadAll(other / "SMG" / "CG34_0x00400000.smg");
}

}  // namespace

class WindowQuestionsTest : public QObject {
  Q_OBJECT

 private slots:
  void savingOverAFileAsksFirst_data();
  void savingOverAFileAsksFirst();
  void theDialogsStartWhereTheOpenFileIs();
  void aTreeNotPackedIsAskedAboutBeforeASave_data();
  void aTreeNotPackedIsAskedAboutBeforeASave();
  void aTreeLeftOutIsAskedAboutAgainOnlyWhenItChanges();
  void aTreeAsExtractedOrPackedAsksNothing();
  void closingOrOpeningAsksAboutTheTreeToo_data();
  void closingOrOpeningAsksAboutTheTreeToo();
  void packCgShowsWhatItPutIn();
  void collidingRowsStayMarkedAndTheSaveAsks();
  void theLoopWithAForgottenPackAReplacedFileAndACollision();
};

void WindowQuestionsTest::savingOverAFileAsksFirst_data() {
  QTest::addColumn<QString>("target");             // in the scratch folder
  QTest::addColumn<std::optional<int>>("answer");  // to the question, when there is one
  QTest::addColumn<QString>("question");           // empty: none is asked
  QTest::addColumn<bool>("written");
  const QString other = QStringLiteral("other.sbf exists already. Replace it?");
  const QString open = QStringLiteral(
      "%1 is the SBF file that is open, the firmware these code groups came from. Saving over it replaces that "
      "original, and it cannot be had back. Replace it?");
  QTest::newRow("a new name") << "new.sbf" << std::optional<int>() << "" << true;
  QTest::newRow("another file, replaced") << "other.sbf" << std::optional<int>(0) << other << true;
  QTest::newRow("another file, No or Escape") << "other.sbf" << std::optional<int>() << other << false;
  QTest::newRow("the open file, replaced") << "sample.sbf" << std::optional<int>(0) << open.arg("sample.sbf") << true;
  QTest::newRow("the open file, kept") << "sample.sbf" << std::optional<int>() << open.arg("sample.sbf") << false;
  QTest::newRow("the open file by another name") << "hard.sbf" << std::optional<int>() << open.arg("hard.sbf") << false;
  // Refused by the save itself, with its own message.
  QTest::newRow("a folder") << "SMG" << std::optional<int>() << "" << false;
  QTest::newRow("a symbolic link") << "link.sbf" << std::optional<int>() << "" << false;
}

void WindowQuestionsTest::savingOverAFileAsksFirst() {
  QFETCH(QString, target);
  QFETCH(std::optional<int>, answer);
  QFETCH(QString, question);
  QFETCH(bool, written);
  if (target == QStringLiteral("link.sbf")) CORVANE_WINDOW_LINUX_ONLY(kNoLinks);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  WriteAll(dir / "other.sbf", Pattern(100, 3));
  fs::create_hard_link(sample.path, dir / "hard.sbf");
  if (kHostMakesLinks) fs::create_symlink(dir / "other.sbf", dir / "link.sbf");
  Window w;
  w.Open(sample.path);
  // A row removed, so that a save writes other bytes than the file holds.
  w.ClickRow(1);
  w.Click("RemCG");
  const fs::path path = dir / target.toStdString();
  const Bytes before = fs::is_regular_file(path) ? ReadAll(path) : Bytes();

  w.Save(path, {answer});

  QCOMPARE(AskedTexts(w), question.isEmpty() ? QStringList() : QStringList{question});
  if (!question.isEmpty()) {
    // Enter keeps the file; the first button replaces it.
    QVERIFY(w.dialogs.asks[0].cancelIsDefault);
    QCOMPARE(w.dialogs.asks[0].choices, QStringList{"Yes"});
    QCOMPARE(w.dialogs.asks[0].cancel, QStringLiteral("No"));
  }
  const bool refused = target == "SMG" || target == "link.sbf";
  QCOMPARE(w.dialogs.errors.size(), std::size_t(refused ? 1 : 0));
  if (refused) return;
  QCOMPARE(ReadAll(path) != before, written);
  QCOMPARE(w.ShownTitle(), written ? "Ravelin - " + target : QStringLiteral("Ravelin - sample.sbf*"));
  if (written) {
    Window again;
    again.Open(path);
    QCOMPARE(again.ListTexts().size(), sample.rows.size() - 1);
  }
}

void WindowQuestionsTest::theDialogsStartWhereTheOpenFileIs() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  // With no file open, a dialog starts where the last one was left.
  w.Open(sample.path);
  QCOMPARE(w.dialogs.asked.back().start, QString());

  w.dialogs.answers.push_back(std::nullopt);
  w.action("FileOpen1")->trigger();
  w.action("FileSave1")->trigger();
  w.Click("AddCG");
  w.ClickRow(2);
  w.Click("ReplBtn");
  QCOMPARE(w.dialogs.asked.size(), std::size_t{5});
  const QString folder = Q(dir.path()), smg = Q(dir / "SMG");
  QCOMPARE(w.dialogs.asked[1].kind + " " + w.dialogs.asked[1].start, "open " + folder);
  QCOMPARE(w.dialogs.asked[2].kind + " " + w.dialogs.asked[2].start, "save " + folder);
  QCOMPARE(w.dialogs.asked[3].title + ": " + w.dialogs.asked[3].start, "Add a code-group image: " + smg);
  QCOMPARE(w.dialogs.asked[4].title + ": " + w.dialogs.asked[4].start, "Replace the image of CG1: " + smg);
}

void WindowQuestionsTest::aTreeNotPackedIsAskedAboutBeforeASave_data() {
  QTest::addColumn<std::optional<int>>("answer");
  QTest::addColumn<bool>("packed");  // the saved file holds the edited tree
  QTest::addColumn<bool>("saved");
  QTest::newRow("Pack") << std::optional<int>(0) << true << true;
  QTest::newRow("Save without it") << std::optional<int>(1) << false << true;
  QTest::newRow("Cancel or Escape") << std::optional<int>() << false << false;
}

void WindowQuestionsTest::aTreeNotPackedIsAskedAboutBeforeASave() {
  QFETCH(std::optional<int>, answer);
  QFETCH(bool, packed);
  QFETCH(bool, saved);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  EditTree(root);
  const Tree edited = Snapshot(root);
  const Bytes stock = ReadAll(dir / "SMG" / "CG34_0x00400000.smg");

  w.Save(dir / "out.sbf", {answer});

  QCOMPARE(AskedTexts(w), QStringList{kDiffers});
  QCOMPARE(w.dialogs.asks[0].choices, (QStringList{"Pack", "Save without it"}));
  QVERIFY(!w.dialogs.asks[0].cancelIsDefault);
  QCOMPARE(w.dialogs.asks[0].details, kDifferences);
  QVERIFY(w.dialogs.errors.empty());
  // Going back stops the save before its dialog.
  QCOMPARE(w.dialogs.asked.back().kind, saved ? QStringLiteral("save") : QStringLiteral("open"));
  QCOMPARE(fs::exists(dir / "out.sbf"), saved);
  QCOMPARE(w.table.Entries[kCramfsRow].FileName,
           dir / "SMG" / (packed ? "CG34_0x00400000_1.smg" : "CG34_0x00400000.smg"));
  if (!saved) return;
  const Bytes image = SavedCramfsImage(dir / "out.sbf");
  if (!packed) {
    QCOMPARE(image, stock);
    return;
  }
  QCOMPARE(image, ReadAll(dir / "SMG" / "CG34_0x00400000_1.smg"));
  TempDir check;
  WriteAll(check / "CG34.smg", image);
  corvane::vdecsmg::ExtractCramfsImage(check / "CG34.smg", 34, nullptr, nullptr);
  const std::string diff = DiffTrees(edited, Snapshot(check / "rootCG34"));
  QVERIFY2(diff.empty(), diff.c_str());
}

void WindowQuestionsTest::aTreeLeftOutIsAskedAboutAgainOnlyWhenItChanges() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  EditTree(root);
  w.Save(dir / "one.sbf", {1});
  QCOMPARE(w.dialogs.asks.size(), std::size_t{1});

  // The same tree, left out once: the next save and the close ask nothing of it.
  w.Save(dir / "two.sbf");
  QCOMPARE(w.dialogs.asks.size(), std::size_t{1});
  QVERIFY(fs::exists(dir / "two.sbf"));

  // Edited further, it is asked about again.
  fs::remove(root / "etc" / "conf");
  w.Save(dir / "three.sbf", {1});
  QCOMPARE(w.dialogs.asks.size(), std::size_t{2});
  QCOMPARE(
      w.dialogs.asks[1].text,
      HostSeparators("SMG/rootCG34 differs from CG34's image (1 file changed, 1 added, 1 removed). Pack it first?"));
  w.action("FileExit1")->trigger();
  QVERIFY(!w.form().isVisible());
  QCOMPARE(w.dialogs.asks.size(), std::size_t{2});
}

void WindowQuestionsTest::aTreeAsExtractedOrPackedAsksNothing() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  w.Save(dir / "one.sbf");
  QVERIFY(fs::exists(dir / "one.sbf"));

  EditTree(dir / "SMG" / "rootCG34");
  w.ClickRow(kCramfsRow);
  w.Click("PackCG");
  w.Save(dir / "two.sbf");
  QVERIFY(fs::exists(dir / "two.sbf"));
  QVERIFY(w.dialogs.asks.empty());
  QVERIFY(w.dialogs.errors.empty());

  // A tree written by the extraction that corvane-cli extract runs, not by 解析 CG: edited,
  // it is asked about the same way.
  Window other;
  TempDir elsewhere;
  SampleSbf second = WriteSampleSbf(elsewhere.path(), SampleCramfs());
  other.Open(second.path);
  corvane::vdecsmg::ExtractCramfsImage(elsewhere / "SMG" / "CG34_0x00400000.smg", 34, nullptr, nullptr);
  EditTree(elsewhere / "SMG" / "rootCG34");
  other.Save(elsewhere / "out.sbf", {std::nullopt});
  QCOMPARE(AskedTexts(other), QStringList{kDiffers});
  QVERIFY(!fs::exists(elsewhere / "out.sbf"));
}

void WindowQuestionsTest::closingOrOpeningAsksAboutTheTreeToo_data() {
  QTest::addColumn<QString>("command");            // "close" or "open"
  QTest::addColumn<std::optional<int>>("answer");  // to the question about the tree
  QTest::addColumn<bool>("goesOn");                // the window closes, or the other file opens
  QTest::newRow("close, without it") << "close" << std::optional<int>(1) << true;
  QTest::newRow("close, cancelled") << "close" << std::optional<int>() << false;
  QTest::newRow("close, packed and then saved") << "close" << std::optional<int>(0) << true;
  QTest::newRow("open, without it") << "open" << std::optional<int>(1) << true;
  QTest::newRow("open, cancelled") << "open" << std::optional<int>() << false;
  QTest::newRow("open, packed and then saved") << "open" << std::optional<int>(0) << true;
}

void WindowQuestionsTest::closingOrOpeningAsksAboutTheTreeToo() {
  QFETCH(QString, command);
  QFETCH(std::optional<int>, answer);
  QFETCH(bool, goesOn);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  fs::create_directory(dir / "other");
  WriteAll(dir / "other" / "second.sbf", ReadAll(sample.path));
  Window w;
  w.OpenAndExtract(sample.path);
  EditTree(dir / "SMG" / "rootCG34");
  const bool packs = answer == 0;
  // A pack is an edit of the table, which is then saved: the tree is not asked about twice.
  if (packs) {
    w.dialogs.editsAnswers.push_back(EditsAnswer::Save);
    w.dialogs.answers.push_back(Q(dir / "saved.sbf"));
  }
  w.dialogs.choices.push_back(answer);

  if (command == "close") {
    w.action("FileExit1")->trigger();
  } else {
    w.dialogs.answers.push_front(Q(dir / "other" / "second.sbf"));
    w.action("FileOpen1")->trigger();
  }

  const QString goOn = command == "close" ? QStringLiteral("Close without it") : QStringLiteral("Open without it");
  QCOMPARE(AskedTexts(w), QStringList{kDiffers});
  QCOMPARE(w.dialogs.asks[0].choices, (QStringList{"Pack", goOn}));
  QCOMPARE(w.dialogs.questions.size(), std::size_t(packs ? 1 : 0));
  QCOMPARE(fs::exists(dir / "saved.sbf"), packs);
  if (command == "close")
    QCOMPARE(w.form().isVisible(), !goesOn);
  else
    QCOMPARE(w.ShownTitle(), goesOn ? QStringLiteral("Ravelin - second.sbf") : QStringLiteral("Ravelin - sample.sbf"));
  QVERIFY(w.dialogs.errors.empty());
  if (packs) QCOMPARE(SavedCramfsImage(dir / "saved.sbf"), ReadAll(dir / "SMG" / "CG34_0x00400000_1.smg"));
}

void WindowQuestionsTest::packCgShowsWhatItPutIn() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.form().resize(1000, w.form().height());
  w.OpenAndExtract(sample.path);
  // Packed as extracted: the box says that nothing changed.
  w.ClickRow(kCramfsRow);
  w.Click("PackCG");
  QCOMPARE(w.dialogs.details.size(), std::size_t{1});
  QCOMPARE(w.dialogs.details[0].title, QStringLiteral("Packed rootCG34"));
  QVERIFY2(w.dialogs.details[0].text.endsWith(
               HostSeparators("What differs from the old image SMG/CG34_0x00400000.smg: nothing changed")),
           qPrintable(w.dialogs.details[0].text));
  QVERIFY(w.statusBar()->currentMessage().endsWith(QStringLiteral("; nothing changed")));

  EditTree(dir / "SMG" / "rootCG34");
  w.ClickRow(kCramfsRow);
  w.Click("PackCG");
  QCOMPARE(w.dialogs.details.size(), std::size_t{2});
  const auto& box = w.dialogs.details[1];
  const QString size =
      QLocale(QLocale::English).toString(qulonglong(fs::file_size(dir / "SMG" / "CG34_0x00400000_2.smg")));
  const QString old =
      QLocale(QLocale::English).toString(qulonglong(fs::file_size(dir / "SMG" / "CG34_0x00400000_1.smg")));
  // Both images are padded to whole pages: the few bytes more take none.
  QCOMPARE(size, old);
  // Packed like an image made the same way, the file that did not change keeps its pages.
  QCOMPARE(box.text, HostSeparators(
                         QStringLiteral("SMG/rootCG34 is packed into SMG/CG34_0x00400000_2.smg, which is now the row's "
                                        "image.\n%1 bytes (the old image: %2 bytes, the same size).\n1 file kept the "
                                        "old image's stored pages, 2 compressed anew.\n\nWhat differs from the old "
                                        "image SMG/CG34_0x00400000_1.smg: 1 file changed, 1 added:\n")
                             .arg(size, old)) +
                         kDifferences);
  QCOMPARE(box.details, kDifferences);
  QVERIFY2(w.statusBar()->currentMessage().startsWith(HostSeparators("Packed rootCG34: SMG/CG34_0x00400000_2.smg")),
           qPrintable(w.statusBar()->currentMessage()));
  QVERIFY(w.statusBar()->currentMessage().endsWith(QStringLiteral("; 1 file changed, 1 added")));
  // The row packed stays selected.
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), kCramfsRow);
}

void WindowQuestionsTest::collidingRowsStayMarkedAndTheSaveAsks() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  auto marked = [&] {
    QList<int> rows;
    for (int r = 0; r < w.list()->rowCount(); ++r)
      if (!w.list()->item(r, 0)->icon().isNull()) rows.append(r);
    return rows;
  };
  QCOMPARE(marked(), QList<int>());
  QCOMPARE(w.list()->item(1, 2)->toolTip(), HostSeparators("Image: SMG/CG0_0x00100000.smg"));

  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x00100050.smg", 0x10)));
  w.Click("AddCG");
  // The box of the add, as before; then the rows stay marked: CG0 (row 1) and CG5 (row 4).
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(marked(), (QList<int>{1, 4}));
  QCOMPARE(w.list()->item(1, 0)->toolTip(), HostSeparators("Image: SMG/CG0_0x00100000.smg\nLoad addresses "
                                                           "00100000..00100063 overlap CG5 00100050..0010005F"));
  QCOMPARE(
      w.list()->item(4, 3)->toolTip(),
      QStringLiteral("Image: CG5_0x00100050.smg\nLoad addresses 00100050..0010005F overlap CG0 00100000..00100063"));

  const QString question = QStringLiteral(
      "Load addresses collide: a flasher writes one image over the other.\nCG0 00100000..00100063 overlaps CG5 "
      "00100050..0010005F\nSave all the same?");
  // Enter goes back: nothing is saved and no dialog comes.
  w.Save(dir / "out.sbf", {std::nullopt});
  QCOMPARE(AskedTexts(w), QStringList{question});
  QVERIFY(w.dialogs.asks[0].cancelIsDefault);
  QCOMPARE(w.dialogs.asked.back().kind, QStringLiteral("open"));
  QVERIFY(!fs::exists(dir / "out.sbf"));
  w.dialogs.answers.clear();

  w.Save(dir / "out.sbf", {0});
  QCOMPARE(AskedTexts(w), (QStringList{question, question}));
  QVERIFY(fs::exists(dir / "out.sbf"));

  // Gone once the rows no longer collide.
  w.ClickRow(4);
  w.Click("RemCG");
  QCOMPARE(marked(), QList<int>());
  w.Save(dir / "again.sbf");
  QCOMPARE(w.dialogs.asks.size(), std::size_t{2});
  QVERIFY(fs::exists(dir / "again.sbf"));
}

// Open, extract, edit the tree, add an image over another's addresses, forget 打包 CG and
// save over the file that is open: each question comes once, in turn, and the file saved
// holds all of it.
void WindowQuestionsTest::theLoopWithAForgottenPackAReplacedFileAndACollision() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  EditTree(dir / "SMG" / "rootCG34");
  const Tree edited = Snapshot(dir / "SMG" / "rootCG34");
  w.dialogs.answers.push_back(Q(WriteImage(dir.path(), "CG5_0x00100050.smg", 0x10)));
  w.Click("AddCG");

  w.Save(sample.path, {0, 0, 0});

  QCOMPARE(w.dialogs.asks.size(), std::size_t{3});
  QCOMPARE(w.dialogs.asks[0].text, kDiffers);
  QVERIFY(w.dialogs.asks[1].text.startsWith(QStringLiteral("Load addresses collide")));
  QVERIFY(w.dialogs.asks[2].text.startsWith(QStringLiteral("sample.sbf is the SBF file that is open")));
  QCOMPARE(w.dialogs.details.size(), std::size_t{1});  // what the pack put in
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf"));

  TempDir other;
  fs::copy_file(sample.path, other / "sample.sbf");
  Window again;
  again.OpenAndExtract(other / "sample.sbf", 5);
  QCOMPARE(again.ListTexts().size(), sample.rows.size() + 1);
  QCOMPARE(again.ListTexts()[4][0], QStringLiteral("CG5"));
  const std::string diff = DiffTrees(edited, Snapshot(other / "SMG" / "rootCG34"));
  QVERIFY2(diff.empty(), diff.c_str());
}

QTEST_MAIN(WindowQuestionsTest)
#include "window_questions_test.moc"
