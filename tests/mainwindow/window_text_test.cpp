// Messages that are never cut: lines fitted to the status bar and boxes with long paths cut
// in the middle, their whole text kept in a tool tip; the real message boxes' buttons; and
// 打包 CG naming an edited tree that was moved aside.

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>

#include "mainwindow/earlier_trees.h"
#include "mainwindow/fitted_text.h"
#include "mainwindow/tree_changes.h"
#include "mainwindow/user_dialogs.h"
#include "sbf_fixture.h"
#include "window_harness.h"

using namespace corvane::test;
using corvane::mainwindow::FitLine;
using corvane::mainwindow::FitWords;
namespace fs = std::filesystem;

// QVariant has to know these two types before addColumn and QFETCH can carry them from a data slot
// to its test.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::vector<corvane::vdecsmg::ShownComparison::Difference>)

namespace {

// The character Qt puts where it cuts a text short, so finding it in a line shows that the line
// was cut.
const QChar kEllipsis(0x2026);

// Runs inspect on the message box that the next call shows, once it is up.
void WhenTheBoxIsUp(std::function<void(QMessageBox&)> inspect) {
  // A modal box blocks its caller, so this must be called before the box is shown. The zero timer
  // waits in the event queue until the box runs its own event loop. The inspect functions here
  // capture the test's locals by reference, which works because the blocked test keeps them alive.
  QTimer::singleShot(0, [inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    inspect(*box);
    // An inspect that only reads leaves the box open, and the blocked call would then never
    // return. A box that a key or a click has closed is left alone, so its answer stands.
    if (box->isVisible()) box->done(0);
  });
}

}  // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot with the suffix _data is
// not a test: it fills the rows for which the slot of the same name runs.
class WindowTextTest : public QObject {
  Q_OBJECT

 private slots:
  void fitLineCutsInTheMiddleAndKeepsTheTail_data();
  void fitLineCutsInTheMiddleAndKeepsTheTail();
  void fitWordsCutsOnlyRunsTooWide();
  void theStatusBarKeepsTheFolderMovedAsideInView();
  void aBoxShowsALongPathCutAndTheWholeTextAsItsToolTip();
  void aQuestionGoesBackOnEscapeAndTakesItsDefaultOnEnter_data();
  void aQuestionGoesBackOnEscapeAndTakesItsDefaultOnEnter();
  void theNewestEarlierTreeIsFound();
  void packCgNamesAnEditedTreeThatWasMovedAside_data();
  void packCgNamesAnEditedTreeThatWasMovedAside();
  void changesAreCountedInWords_data();
  void changesAreCountedInWords();
};

// Room is given in words because the pixel widths depend on the font of the machine, so the test
// turns the words into a width by measuring.
void WindowTextTest::fitLineCutsInTheMiddleAndKeepsTheTail_data() {
  QTest::addColumn<QString>("head");
  QTest::addColumn<QString>("tail");        // kept from where it starts
  QTest::addColumn<QString>("room");        // "all", "half", "the tail and a little", "half the tail"
  QTest::addColumn<bool>("tailKeptWhole");  // in the fitted line
  const QString head =
      QStringLiteral("Opened firmware-of-a-phone-with-a-long-name.sbf: 12 code groups, their images in SMG");
  const QString tail = QStringLiteral("; the earlier SMG is kept as SMG.1");
  QTest::newRow("it fits") << head << tail << "all" << true;
  // The whole message goes into head and the tail stays empty, so the test passes no tail position
  // and the cut may fall anywhere in the middle.
  QTest::newRow("too long, nothing kept") << head + tail << ""
                                          << "half" << false;
  // Cut in the middle alone, the line would lose the start of the tail.
  QTest::newRow("too long, the tail kept") << head << tail << "the tail and a little" << true;
  // With room for half the tail, the tail cannot survive either, yet the line must still fit and
  // keep both its ends.
  QTest::newRow("the tail alone too long") << head << tail << "half the tail" << false;
}

void WindowTextTest::fitLineCutsInTheMiddleAndKeepsTheTail() {
  QFETCH(QString, head);
  QFETCH(QString, tail);
  QFETCH(QString, room);
  QFETCH(bool, tailKeptWhole);
  const QFontMetrics metrics(QApplication::font());
  const QString text = head + tail;
  // The full width serves for "all", and the other words narrow it below.
  int width = metrics.horizontalAdvance(text);
  if (room == "half") width /= 2;
  // Leaves room for the tail, the first 12 letters of head ("Opened firmw") and an ellipsis, so a
  // line that keeps its tail whole can just be made.
  if (room == "the tail and a little")
    width = metrics.horizontalAdvance(tail) + metrics.horizontalAdvance(head.left(12) + kEllipsis);
  if (room == "half the tail") width = metrics.horizontalAdvance(tail) / 2;

  // The second argument is the index at which the tail starts, here the length of head, or -1 when
  // there is no part to keep.
  const QString fitted = FitLine(text, tail.isEmpty() ? -1 : head.size(), metrics, width);
  QVERIFY2(metrics.horizontalAdvance(fitted) <= width, qPrintable(fitted));
  if (room == "all") {
    QCOMPARE(fitted, text);
    return;
  }
  // Cut in the middle: the first letters and the last stay.
  QVERIFY2(fitted.contains(kEllipsis), qPrintable(fitted));
  // For this text these are "Ope" and "G.1", and they must survive even when the tail itself is
  // cut.
  QVERIFY2(fitted.startsWith(text.left(3)) && fitted.endsWith(text.right(3)), qPrintable(fitted));
  // The tail counts as kept from its semicolon on; a line with the ellipsis in the semicolon's
  // place has lost its start. An empty tail gives false, as its row expects.
  QCOMPARE(!tail.isEmpty() && fitted.endsWith(tail) && !fitted.endsWith(kEllipsis + tail.mid(1)), tailKeptWhole);
}

// FitWords gets a message whose path, a run without spaces, is three times as wide as the room.
// The cut must fall inside that run, and the words before it and the line after it must come
// through unchanged.
void WindowTextTest::fitWordsCutsOnlyRunsTooWide() {
  const QFontMetrics metrics(QApplication::font());
  const QString path =
      QStringLiteral("/home/me/firmware/") + QString(200, QLatin1Char('x')) + QStringLiteral("/phone.sbf");
  const QString text = QStringLiteral("File not found: ") + path + QStringLiteral("\nsecond line");
  const int width = metrics.horizontalAdvance(path) / 3;

  const QString fitted = FitWords(text, metrics, width);
  const QStringList lines = fitted.split(QLatin1Char('\n'));
  // The line break survives, so a message of several lines keeps its shape.
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[1], QStringLiteral("second line"));
  QVERIFY2(lines[0].startsWith(QStringLiteral("File not found: /home/me/")), qPrintable(lines[0]));
  QVERIFY2(lines[0].endsWith(QStringLiteral("/phone.sbf")) && lines[0].contains(kEllipsis), qPrintable(lines[0]));
  // "File not found: " is 16 characters long, so this measures the cut path alone. The width
  // limits the run, not the line it stands in.
  QVERIFY(metrics.horizontalAdvance(lines[0].mid(16)) <= width);
  // A text without such a run stays as it is.
  QCOMPARE(FitWords(QStringLiteral("Disk full: /tmp/out.sbf"), metrics, width),
           QStringLiteral("Disk full: /tmp/out.sbf"));
}

// Opens the same file twice, so that the second message carries the part about the folder moved
// aside, and then follows that message through changes of the window's width.
void WindowTextTest::theStatusBarKeepsTheFolderMovedAsideInView() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  // A name of 120 letters makes the message too long for the status bar at the window's first
  // size.
  const fs::path file = dir / (std::string(120, 'f') + ".sbf");
  fs::rename(sample.path, file);
  Window w;
  w.OpenAndExtract(file);
  // SMG holds a tree now: the next open moves it aside.
  w.Open(file);
  QVERIFY(w.dialogs.errors.empty());
  const QString tail = QStringLiteral("; the earlier SMG is kept as SMG.1");
  // The cut is made in the message itself, not while painting, so currentMessage() gives the text
  // as shown.
  const QString shown = w.statusBar()->currentMessage();
  QVERIFY2(shown.endsWith(tail) && shown.contains(kEllipsis), qPrintable(shown));
  QVERIFY2(shown.startsWith(QStringLiteral("Opened fff")), qPrintable(shown));
  // The tool tip gives both folders with their full paths, where the message has just their names.
  QVERIFY(w.statusBar()->toolTip().endsWith("; the earlier " + Q(dir / "SMG") + " is kept as " + Q(dir / "SMG.1")));

  // Wide enough, it is shown whole; narrow again, cut again.
  w.form().resize(2000, w.form().height());
  // The new text may come only after the resize has been handled, so the comparison is retried
  // while events run. Getting the whole text back also shows that the window kept it and did not
  // work from the cut one.
  QTRY_COMPARE(w.statusBar()->currentMessage(),
               "Opened " + Q(file.filename()) + ": 5 code groups, their images in SMG" + tail);
  // At this width the cut must give the very text seen at first.
  w.form().resize(516, w.form().height());
  QTRY_COMPARE(w.statusBar()->currentMessage(), shown);
}

void WindowTextTest::aBoxShowsALongPathCutAndTheWholeTextAsItsToolTip() {
  corvane::mainwindow::QtUserDialogs dialogs;
  // The 300 letters force a cut, and the tags in the name would vanish from the shown text if the
  // box read it as markup.
  const QString text = QStringLiteral("File not found: /home/me/") + QString(300, QLatin1Char('d')) +
                       QStringLiteral("/<b>phone</b>.sbf");
  QString shown, toolTip;
  // Starts at a value other than the expected one, so the last check cannot pass unless the box
  // was really inspected.
  Qt::TextFormat format = Qt::AutoText;
  WhenTheBoxIsUp([&](QMessageBox& box) {
    shown = box.text();
    toolTip = box.toolTip();
    format = box.textFormat();
  });
  // Returns only after the inspection above has run and closed the box, so the three locals are
  // filled from here on.
  dialogs.ShowError(nullptr, text);
  QVERIFY2(shown.startsWith(QStringLiteral("File not found: /home/me/dd")), qPrintable(shown));
  QVERIFY2(shown.contains(kEllipsis) && shown.endsWith(QStringLiteral("</b>.sbf")), qPrintable(shown));
  QCOMPARE(toolTip, text);
  // A name is shown as it is, not read as markup.
  QCOMPARE(format, Qt::PlainText);
}

// An answer is the index of the choice taken, and an empty one means going back. With
// cancelIsDefault, Enter also goes back, so the same key gives 0 in one row and nothing in
// another.
void WindowTextTest::aQuestionGoesBackOnEscapeAndTakesItsDefaultOnEnter_data() {
  QTest::addColumn<bool>("cancelIsDefault");
  QTest::addColumn<QString>("act");  // "Escape", "Enter" or a button's text
  QTest::addColumn<std::optional<int>>("answer");
  QTest::newRow("Escape") << false << "Escape" << std::optional<int>();
  QTest::newRow("Enter takes the first choice") << false << "Enter" << std::optional<int>(0);
  QTest::newRow("Enter keeps the file") << true << "Enter" << std::optional<int>();
  QTest::newRow("the second choice") << true << "Save without it" << std::optional<int>(1);
  QTest::newRow("the cancel button") << false << "Cancel" << std::optional<int>();
}

// Asks a real question box, acts on it by key or by button, and checks what Ask returns as well as
// the buttons and details that the box offered.
void WindowTextTest::aQuestionGoesBackOnEscapeAndTakesItsDefaultOnEnter() {
  QFETCH(bool, cancelIsDefault);
  QFETCH(QString, act);
  QFETCH(std::optional<int>, answer);
  corvane::mainwindow::QtUserDialogs dialogs;
  corvane::mainwindow::Question question;
  question.text = QStringLiteral("SMG/rootCG34 differs from CG34's image (1 file changed). Pack it first?");
  question.choices = {QStringLiteral("Pack"), QStringLiteral("Save without it")};
  question.cancelIsDefault = cancelIsDefault;
  question.details = QStringLiteral("/hello: content changed");
  QStringList buttons;
  QString details;
  WhenTheBoxIsUp([&](QMessageBox& box) {
    // The texts are collected before the box is acted on, while it is still up.
    for (QAbstractButton* button : box.buttons()) buttons.append(button->text());
    details = box.detailedText();
    if (act == "Escape" || act == "Enter") {
      // The key goes to the box and not to a button, so the box itself must find its escape or
      // default button.
      QTest::keyClick(&box, act == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
      return;
    }
    for (QAbstractButton* button : box.buttons())
      if (button->text() == act) button->click();
  });
  QCOMPARE(dialogs.Ask(nullptr, question), answer);
  // Looks for these three without counting, because a box with detailed text gets a further button
  // to unfold it. Cancel is not among the question's choices: Ask adds it.
  for (const char* button : {"Pack", "Save without it", "Cancel"}) QVERIFY2(buttons.contains(button), button);
  QCOMPARE(details, question.details);
}

// EarlierTree looks in two places: for numbered trees beside root, and for numbered copies of the
// working folder that hold a tree of the same name.
void WindowTextTest::theNewestEarlierTreeIsFound() {
  CORVANE_WINDOW_LINUX_ONLY(kNoLinks);
  TempDir dir;
  const fs::path root = dir / "SMG" / "rootCG34";
  fs::create_directories(dir / "SMG");
  QCOMPARE(corvane::mainwindow::EarlierTree(root), std::nullopt);
  fs::create_directories(root.string() + ".2");
  // Numbers are compared as numbers: 10 is newer than 2, though as text "10" would sort first.
  fs::create_directories(root.string() + ".10");
  WriteAll(root.string() + ".11", Pattern(3));  // a file, not a tree
  QCOMPARE(corvane::mainwindow::EarlierTree(root), std::make_optional(fs::path(root.string() + ".10")));
  // A working folder moved aside with its tree wins over the trees beside.
  fs::create_directories(dir / "SMG.1" / "rootCG34");
  fs::create_directories(dir / "SMG.3" / "rootCG34");
  fs::create_directories(dir / "SMG.4");  // moved aside without a tree
  // The link has the highest number and leads to a real tree, yet the answer must be SMG.3, so
  // links are passed over.
  fs::create_directory_symlink(dir / "SMG.3", dir / "SMG.5");
  QCOMPARE(corvane::mainwindow::EarlierTree(root), std::make_optional(dir / "SMG.3" / "rootCG34"));
}

void WindowTextTest::packCgNamesAnEditedTreeThatWasMovedAside_data() {
  QTest::addColumn<QString>("how");  // how the tree went aside
  QTest::addColumn<QString>("earlier");
  QTest::newRow("SMG moved aside by an open") << "open again"
                                              << "SMG.1/rootCG34";
  QTest::newRow("the tree moved aside by an extraction, then deleted") << "extract again"
                                                                       << "SMG/rootCG34.1";
}

// Brings about a missing tree in two ways and checks that the error of PackCG says where the
// edited one went.
void WindowTextTest::packCgNamesAnEditedTreeThatWasMovedAside() {
  QFETCH(QString, how);
  QFETCH(QString, earlier);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  // The edit makes the tree differ from its image, which is why opening the file again asks a
  // question.
  WriteAll(dir / "SMG" / "rootCG34" / "hello", Text("edited"));
  if (how == "open again") {
    // The answer has to be queued before Open, which asks for it. Index 1 is the second choice.
    w.dialogs.choices.push_back(1);  // open without packing it
    w.Open(sample.path);
  } else {
    // Extracting CG34 again moves the edited tree to rootCG34.1, and deleting the fresh one then
    // leaves PackCG without a tree at its usual place.
    w.ClickRow(4);
    w.Click("ParseCG");
    fs::remove_all(dir / "SMG" / "rootCG34");
  }
  // Opening the file again loads the list anew, so the row is chosen again before packing.
  w.ClickRow(4);
  w.Click("PackCG");
  const QString root = Q(dir / "SMG" / "rootCG34");
  QCOMPARE(w.dialogs.errors, std::vector<QString>{HostSeparators(
                                 "CG34 has no extracted tree to pack: there is no folder " + root +
                                 ". An earlier tree lies in " + Q(dir / earlier.toStdString()) + ": move it to " +
                                 root + " to pack it, or extract the image first (解析 CG).")});
}

using Difference = corvane::vdecsmg::ShownComparison::Difference;
using Kind = corvane::vdecsmg::EntryDifference::Kind;

// A difference holds its kind, the field that differs, and then the path, both values and the
// finished text. The summary counts paths, while the lines mostly reuse the finished text.
void WindowTextTest::changesAreCountedInWords_data() {
  QTest::addColumn<std::vector<Difference>>("differences");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<QStringList>("lines");
  const Difference size{Kind::Changed, "size", {"/a", "1", "2", "/a: size 1 -> 2"}};
  const Difference content{Kind::Changed, "content", {"/a", "00", "01", "/a: content differs from byte 0 (...)"}};
  const Difference added{Kind::Added, "", {"/b", "", "file", "added /b (file, 1 bytes)"}};
  // The name ends in a backslash, which the finished text writes as \x5C; the line must pass that
  // on without escaping it again.
  const Difference removed{Kind::Removed, "", {"/c\\", "directory", "", "removed /c\\x5C (directory)"}};
  // The summary adds up both sides: 3 entries of A and 2 of B give "5 files could not be
  // compared".
  const Difference hidden{
      Kind::Hidden, "", {"/etc", "3", "2", "/etc: 3 entries of A and 2 of B could not be compared: ..."}};
  QTest::newRow("none") << std::vector<Difference>{} << "nothing changed" << QStringList{};
  // One entry however many of its fields differ; content without the pages' offsets.
  QTest::newRow("two fields of one file") << std::vector<Difference>{size, content} << "1 file changed"
                                          << QStringList{"/a: size 1 -> 2", "/a: content changed"};
  QTest::newRow("added and removed") << std::vector<Difference>{added, removed} << "1 file added, 1 removed"
                                     << QStringList{"added /b (file, 1 bytes)", "removed /c\\x5C (directory)"};
  // Entries that damage hides are neither added nor removed, and not nothing either.
  QTest::newRow("hidden by damage") << std::vector<Difference>{hidden} << "5 files could not be compared"
                                    << QStringList{hidden.shown.text.c_str()};
}

void WindowTextTest::changesAreCountedInWords() {
  QFETCH(std::vector<Difference>, differences);
  QFETCH(QString, summary);
  QFETCH(QStringList, lines);
  corvane::vdecsmg::ShownComparison comparison;
  comparison.differences = differences;
  const corvane::mainwindow::TreeChanges changes = corvane::mainwindow::ChangesOf(comparison);
  QCOMPARE(corvane::mainwindow::TreeChangesText(changes), summary);
  // None() must be false for the row with hidden entries too, or a damaged tree would pass for an
  // unchanged one.
  QCOMPARE(changes.None(), differences.empty());
  QCOMPARE(changes.lines, lines);
}

// QTEST_MAIN creates the QApplication that fonts and windows need before the first slot runs. The
// moc output is included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(WindowTextTest)
#include "window_text_test.moc"
