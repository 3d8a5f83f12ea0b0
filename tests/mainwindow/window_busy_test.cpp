// The window while a command works: it paints and shows its progress, takes no input,
// holds an extraction while a warning is up, and closes only when the command is done.

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <set>

#include "cramfs_builder.h"
#include "mainwindow/background_work.h"
#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

constexpr auto kUnderWay = [](int report) { return report >= 0; };

// A press and a release queued for the widget, as the window system delivers a click.
void PostClick(QWidget* widget) {
  const QPointF at = QRectF(widget->rect()).center();
  const QPointF global = widget->mapToGlobal(at);
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Counts the presses and keys that reach a widget past every filter.
class InputCounter : public QObject {
 public:
  explicit InputCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel) ++count;
    return false;
  }
  int count = 0;
};

// Counts the events of one type that the application delivers on this thread.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QEvent::Type type) : type_(type) { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    return false;
  }
  int count = 0;

 private:
  QEvent::Type type_;
};

// What the user picks in a command's dialog: the sample to open, a new file to save, an
// image to add or to replace with.
QString DialogAnswer(const QString& command, const fs::path& folder, const SampleSbf& sample) {
  if (command == "open") return Q(sample.path);
  if (command == "save") return Q(folder / "out.sbf");
  return Q(WriteImage(folder, "CG9_0x00300000.smg", 64));
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// An image of many small files in folders small enough for one entry list each.
Bytes ManyEntriesCramfs(int folders, int filesPerFolder) {
  std::vector<CramfsNode> children;
  for (int d = 0; d < folders; ++d) {
    std::vector<CramfsNode> files;
    for (int f = 0; f < filesPerFolder; ++f)
      files.push_back(RegularFile("f" + std::to_string(f), Bytes{static_cast<std::uint8_t>(f)}));
    children.push_back(Dir("d" + std::to_string(d), files));
  }
  return BuildCramfs(Dir("", children));
}

}  // namespace

class WindowBusyTest : public QObject {
  Q_OBJECT

 private slots:
  void inputDuringASaveIsDropped();
  void theListPaintsWhileACommandWorks_data();
  void theListPaintsWhileACommandWorks();
  void aClosedDialogIsPaintedOverBeforeTheWorkStarts_data();
  void aClosedDialogIsPaintedOverBeforeTheWorkStarts();
  void progressReachesTheBarOnlyWhenItChanges();
  void aWarningHoldsTheExtractionUntilItIsAnswered();
  void closingDuringASaveWaitsForItsEnd_data();
  void closingDuringASaveWaitsForItsEnd();
};

void WindowBusyTest::inputDuringASaveIsDropped() {
  // Select a row, Ctrl+S, and while the save works: click 移除 and more.
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(1);
  const auto table = TableSnapshot(w.table);
  const fs::path image = w.table.Entries[1].FileName;
  w.form().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.form()));
  w.list()->setFocus();

  InputCounter atRemove(w.button("RemCG"));
  InputCounter atList(w.list());
  InputCounter atRows(w.list()->viewport());
  InputCounter atOpen(w.toolButton("ToolButton1"));
  QSignalSpy removeClicks(w.button("RemCG"), &QPushButton::clicked);
  QSignalSpy opens(w.action("FileOpen1"), &QAction::triggered);
  QMenu* fileMenu = w.form().menuBar()->actions().at(0)->menu();
  QSignalSpy menuShown(fileMenu, &QMenu::aboutToShow);

  const fs::path image9 = WriteImage(dir.path(), "CG9_0x00300000.smg", 64);
  DropResult dropped{true, true};
  bool running = false;
  WorkHold hold(w, kUnderWay, [&] {
    running = w.form().CommandRunning();
    // Only what comes from here on counts: the keys of the Ctrl+S went to the list.
    for (InputCounter* counter : {&atRemove, &atList, &atRows, &atOpen}) counter->count = 0;
    w.Click("RemCG");
    QTest::keyClick(w.list(), Qt::Key_Delete);
    QTest::keyClick(w.list(), Qt::Key_Down);
    w.ClickRow(3);
    QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);
    QTest::keyClick(w.list(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(w.list(), Qt::Key_F, Qt::AltModifier);
    QTest::mouseClick(w.form().menuBar(), Qt::LeftButton, Qt::NoModifier,
                      w.form().menuBar()->actionGeometry(fileMenu->menuAction()).center());
    dropped = w.DropOnList({QUrl::fromLocalFile(Q(image9))});
    // Handled while the save goes on, after this returns: dropped all the same.
    PostClick(w.button("RemCG"));
  });
  w.dialogs.answers.push_back(Q(dir / "out.sbf"));
  QTest::keyClick(w.list(), Qt::Key_S, Qt::ControlModifier);

  QVERIFY(hold.Held());
  QVERIFY(running);
  QVERIFY(!w.form().CommandRunning());
  QCOMPARE(atRemove.count, 0);
  QCOMPARE(atList.count, 0);
  QCOMPARE(atRows.count, 0);
  QCOMPARE(atOpen.count, 0);
  QCOMPARE(removeClicks.count(), 0);
  QCOMPARE(opens.count(), 0);
  QCOMPARE(menuShown.count(), 0);
  QVERIFY(!dropped.acceptedWhileDragged && !dropped.acceptedOnDrop);
  QVERIFY(QApplication::activePopupWidget() == nullptr);
  QCOMPARE(w.dialogs.asked.size(), std::size_t{2});  // the open's and the save's
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(TableSnapshot(w.table), table);
  QCOMPARE(w.ListTexts(), sample.rows);
  QVERIFY(fs::exists(image));
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), 1);
  QVERIFY(fs::is_regular_file(dir / "out.sbf"));

  // Once the save is done the window takes input again.
  w.Click("RemCG");
  QCOMPARE(removeClicks.count(), 1);
  QCOMPARE(w.list()->rowCount(), 4);
  QCOMPARE(w.table.Entries.size(), std::size_t{4});
}

void WindowBusyTest::theListPaintsWhileACommandWorks_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("showsBar");
  QTest::newRow("open") << "open" << true;
  QTest::newRow("save") << "save" << true;
  QTest::newRow("add") << "add" << false;
  QTest::newRow("replace") << "replace" << false;
  QTest::newRow("extract") << "extract" << true;
  QTest::newRow("pack") << "pack" << true;
}

void WindowBusyTest::theListPaintsWhileACommandWorks() {
  // The work waits until the list has been painted: only a window that goes on handling
  // its events while the work runs lets it go on.
  QFETCH(QString, command);
  QFETCH(bool, showsBar);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(4);
  if (command == "pack") {
    w.Click("ParseCG");
    w.ClickRow(4);
  }

  PaintCounter listPaints(w.list()->viewport());
  bool asked = false;
  bool barShown = false;
  int rowsWhenPainted = -1;
  std::unique_ptr<WorkHold> hold;
  listPaints.onPaint = [&] {
    if (!asked) return;
    asked = false;
    barShown = w.bar()->isVisible();
    rowsWhenPainted = w.list()->rowCount();
    hold->Release();
  };
  // Extraction and packing show their bar with their first report, which has reached the
  // window once a second one is made; the others show it before the work begins.
  auto at = [command](int report) { return command == "extract" || command == "pack" ? report > 0 : report == -1; };
  hold = std::make_unique<WorkHold>(
      w, at,
      [&] {
        asked = true;
        // What a window dragged across it asks of it.
        w.list()->viewport()->update();
      },
      true);

  w.dialogs.answers.push_back(DialogAnswer(command, dir.path(), sample));
  if (command == "open") QTest::mouseClick(w.toolButton("ToolButton1"), Qt::LeftButton);
  if (command == "save") QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);
  if (command == "add") w.Click("AddCG");
  if (command == "replace") w.Click("ReplBtn");
  if (command == "extract") w.Click("ParseCG");
  if (command == "pack") w.Click("PackCG");

  QVERIFY(hold->Held());
  QVERIFY2(hold->Released(), "the list was not painted while the work waited");
  QCOMPARE(barShown, showsBar);
  // The open empties the list before the split; the others leave it as it was.
  QCOMPARE(rowsWhenPainted, command == "open" ? 0 : 5);
  QVERIFY(w.dialogs.errors.empty());
}

void WindowBusyTest::aClosedDialogIsPaintedOverBeforeTheWorkStarts_data() {
  QTest::addColumn<QString>("command");
  for (const char* command : {"open", "save", "add", "replace"}) QTest::newRow(command) << command;
}

void WindowBusyTest::aClosedDialogIsPaintedOverBeforeTheWorkStarts() {
  QFETCH(QString, command);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  w.ClickRow(2);
  QApplication::processEvents();

  // Paints of the window after its dialog has closed and before the work has begun: not
  // while the window runs its events during the work, nor after it.
  PaintCounter paints(&w.form());
  bool dialogShown = false;
  std::atomic<bool> workBegun = false;
  int paintsBetween = 0;
  w.dialogs.whileOpen = [&] { dialogShown = true; };
  paints.onPaint = [&] {
    if (dialogShown && !w.form().CommandRunning() && !workBegun) ++paintsBetween;
  };
  w.form().SetWorkProbe([&](int report) {
    if (report == -1) workBegun = true;
  });
  w.dialogs.answers.push_back(DialogAnswer(command, dir.path(), sample));
  // Called directly: no event loop of the test's runs between the dialog and the work.
  if (command == "open") w.form().FileOpen1Execute();
  if (command == "save") w.form().FileSave1Execute();
  if (command == "add") w.form().AddCGClick();
  if (command == "replace") w.form().ReplBtnClick();
  w.form().SetWorkProbe(nullptr);

  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(dialogShown);
  QVERIFY(workBegun);
  QCOMPARE(paintsBetween, 1);
}

void WindowBusyTest::progressReachesTheBarOnlyWhenItChanges() {
  // 2,041 entries report 2,042 times; the window hears of each value once, and the bar
  // moves and paints at most once per value.
  TempDir dir;
  Window w;
  w.Open(WriteSampleSbf(dir.path(), ManyEntriesCramfs(40, 50)).path);
  w.ClickRow(4);
  w.progress->timeline.clear();
  PaintCounter barPaints(w.bar());
  std::atomic<int> reports = 0;
  w.form().SetWorkProbe([&](int report) {
    if (report >= 0) ++reports;
  });
  EventCounter calls(QEvent::MetaCall);
  w.Click("ParseCG");
  w.form().SetWorkProbe(nullptr);

  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(reports.load(), 2042);
  QStringList timeline = w.progress->timeline;
  QCOMPARE(timeline.first(), QStringLiteral("show@0"));
  QCOMPARE(timeline.last(), QStringLiteral("hide"));
  QCOMPARE(timeline.at(timeline.size() - 2), QStringLiteral("100"));
  QCOMPARE(timeline.size(), 102);  // show@0, 1 .. 100, hide
  for (int i = 1; i <= 100; ++i) QCOMPARE(timeline.at(i), QString::number(i));
  QVERIFY2(barPaints.count <= 101, qPrintable(QString::number(barPaints.count)));
  // The work's calls onto the window's thread: one per value and one at the end, beside a
  // few of Qt's own (animations of the clicked button); not one per report.
  QVERIFY2(calls.count <= 120, qPrintable(QString::number(calls.count)));
  QVERIFY(fs::exists(dir / "SMG" / "rootCG34" / "d39" / "f49"));
}

void WindowBusyTest::aWarningHoldsTheExtractionUntilItIsAnswered() {
  TempDir dir;
  CramfsNode far = Dir("far", {});
  far.size = 12;
  far.offset = 1 << 20;
  Bytes image = BuildCramfs(Dir("", {far, RegularFile("after", Bytes{'o', 'k'})}));
  Window w;
  w.Open(WriteSampleSbf(dir.path(), image).path);
  const fs::path after = dir / "SMG" / "rootCG34" / "after";
  // The work says on its own thread that it stops for the box before the box is shown,
  // so the box sees the work provably waiting, not merely not yet at the file.
  std::atomic<int> waiting = 0;
  w.form().SetWorkProbe([&](int report) {
    if (report == corvane::mainwindow::BackgroundWork::kWaitsForWindow) ++waiting;
  });
  bool onWindowThread = false;
  bool running = false;
  int waitingAtBox = 0;
  bool writtenMeanwhile = true;
  int boxes = 0;
  w.dialogs.whileWarning = [&] {
    // The first box, Read beyond EOF, comes from the walk; the second names the folder as
    // incomplete once the walk is done.
    if (++boxes > 1) return;
    onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    running = w.form().CommandRunning();
    waitingAtBox = waiting;
    writtenMeanwhile = fs::exists(after);
  };
  w.ClickRow(4);
  w.Click("ParseCG");
  w.form().SetWorkProbe(nullptr);

  QCOMPARE(w.dialogs.warnings.size(), std::size_t{2});
  QVERIFY(onWindowThread);
  QVERIFY(running);
  QCOMPARE(waitingAtBox, 1);
  QVERIFY(!writtenMeanwhile);
  QCOMPARE(ReadAll(after), (Bytes{'o', 'k'}));
  QVERIFY(w.dialogs.errors.empty());
  QVERIFY(w.bar()->isHidden());
}

void WindowBusyTest::closingDuringASaveWaitsForItsEnd_data() {
  QTest::addColumn<bool>("targetExists");
  QTest::addColumn<bool>("saveFails");
  QTest::newRow("a new file") << false << false;
  QTest::newRow("over an existing file") << true << false;
  QTest::newRow("a save that fails over an existing file") << true << true;
}

void WindowBusyTest::closingDuringASaveWaitsForItsEnd() {
  QFETCH(bool, targetExists);
  QFETCH(bool, saveFails);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  const fs::path target = dir / "out.sbf";
  const Bytes old = Pattern(3000, 5);
  if (targetExists) WriteAll(target, old);

  bool closeRefused = false;
  bool visibleAfterClose = false;
  WorkHold hold(w, kUnderWay, [&] {
    // What the window's close button sends.
    QCloseEvent close;
    QApplication::sendEvent(w.form().windowHandle(), &close);
    closeRefused = !close.isAccepted();
    visibleAfterClose = w.form().isVisible();
    // The last image goes away while the save runs, so that the save fails at it.
    if (saveFails) fs::remove(w.table.Entries.back().FileName);
  });
  w.dialogs.answers.push_back(Q(target));
  w.dialogs.choices.push_back(0);  // replace the file that is there
  QTest::mouseClick(w.toolButton("ToolButton2"), Qt::LeftButton);

  QVERIFY(hold.Held());
  QCOMPARE(w.dialogs.asks.size(), std::size_t(targetExists ? 1 : 0));
  QVERIFY(closeRefused);
  QVERIFY(visibleAfterClose);
  // Closed once the save was done, and after its error was shown.
  QVERIFY(!w.form().isVisible());
  const QString missing = QStringLiteral("File not found: ") + Q(w.table.Entries.back().FileName);
  QCOMPARE(w.dialogs.errors, saveFails ? std::vector<QString>{missing} : std::vector<QString>{});
  // Nothing beside the target but what was there before and the target.
  QCOMPARE(Names(dir.path()), (std::set<std::string>{"SMG", "out.sbf", "sample.sbf"}));
  if (saveFails) {
    QCOMPARE(ReadAll(target), old);
    return;
  }
  Window again;
  again.Open(target);
  QCOMPARE(again.ListTexts(), sample.rows);
  QVERIFY(again.dialogs.errors.empty());
}

QTEST_MAIN(WindowBusyTest)
#include "window_busy_test.moc"
