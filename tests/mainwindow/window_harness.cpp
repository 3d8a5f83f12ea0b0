/*
 * Drives the main window as a user would and builds the SBF and CRAMFS samples it is given. Window
 * holds the form together with its table, settings and fake dialogs. A test queues the dialogs'
 * answers and then clicks; the form's questions are recorded and take those answers from the
 * front, and an empty queue means cancel. List and table are read back as plain texts, to be
 * compared with each other and with the sample's rows. WorkHold stops a command's worker thread at
 * a chosen report, so a test can look at the window in the middle of the work.
 */
#include "window_harness.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <stdexcept>

#include "cramfs_builder.h"
#include "mainwindow/form_paths.h"
#include "sbf_fixture.h"

namespace corvane::test {

// The question is recorded before whileOpen runs, and the queue is read after it, so the hook can
// inspect the question and still queue its answer. An empty queue and a queued empty optional both
// cancel the dialog.
std::optional<QString> FakeDialogs::Answer(const QString& kind, const QString& title, const QString& filter,
                                           const QString& start) {
  asked.push_back({kind, title, filter, start});
  if (whileOpen) whileOpen();
  if (answers.empty()) return std::nullopt;
  std::optional<QString> answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<QString> FakeDialogs::OpenPath(QWidget*, const QString& title, const QString& filter,
                                             const QString& start) {
  return Answer(QStringLiteral("open"), title, filter, start);
}

std::optional<QString> FakeDialogs::SavePath(QWidget*, const QString& title, const QString& filter,
                                             const QString& start) {
  return Answer(QStringLiteral("save"), title, filter, start);
}

std::optional<QString> FakeDialogs::FolderPath(QWidget*, const QString& title, const QString& start) {
  return Answer(QStringLiteral("folder"), title, start, start);
}

void FakeDialogs::ShowError(QWidget*, const QString& text) { errors.push_back(text); }

void FakeDialogs::ShowWarning(QWidget*, const QString& title, const QString& text) {
  warnings.emplace_back(title, text);
  if (whileWarning) whileWarning();
}

void FakeDialogs::ShowDetails(QWidget*, const QString& title, const QString& text, const QString& more) {
  details.push_back({title, text, more});
}

std::optional<int> FakeDialogs::Ask(QWidget*, const mainwindow::Question& question) {
  asks.push_back(question);
  if (choices.empty()) return std::nullopt;
  std::optional<int> answer = choices.front();
  choices.pop_front();
  return answer;
}

mainwindow::EditsAnswer FakeDialogs::AskToSaveEdits(QWidget*, const QString& text) {
  questions.push_back(text);
  if (editsAnswers.empty()) return mainwindow::EditsAnswer::Cancel;
  mainwindow::EditsAnswer answer = editsAnswers.front();
  editsAnswers.pop_front();
  return answer;
}

PaintCounter::PaintCounter(QWidget* widget) { widget->installEventFilter(this); }

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    ++count;
    if (onPaint) onPaint();
  }
  return false;
}

ProgressRecorder::ProgressRecorder(QProgressBar* bar) : bar_(bar) {
  bar->installEventFilter(this);
  // valueChanged is emitted only for a new value, and values set while the bar is hidden are
  // skipped. Together with eventFilter, one run may read show@0, 50, 100, hide.
  connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
    if (bar_->isVisible()) timeline.append(QString::number(value));
  });
}

bool ProgressRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && event->type() == QEvent::Show) timeline.append(QStringLiteral("show@%1").arg(bar_->value()));
  if (watched == bar_ && event->type() == QEvent::Hide) timeline.append(QStringLiteral("hide"));
  return false;
}

// A window without a settings file gets one in its own settingsFolder_. The constructor returns
// only once the form is exposed, because DropOnList and ShownTitle need the windowHandle() that a
// shown window has.
Window::Window(std::optional<std::filesystem::path> settingsFile)
    : settings_(std::make_unique<QSettings>(Q(settingsFile.value_or(settingsFolder_ / "corvane.conf")),
                                            QSettings::IniFormat)),
      form_(std::make_unique<mainwindow::TSDIAppForm>(table, dialogs, *settings_)) {
  form_->show();
  if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("the window never showed");
  progress = std::make_unique<ProgressRecorder>(bar());
}

Window::~Window() = default;

// Searches the whole tree of children by object name and type. A missing control throws here, with
// its name, instead of failing later on a null pointer.
template <typename T>
static T* Named(QObject& root, const char* name) {
  T* child = root.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return child;
}

QTableWidget* Window::list() const { return Named<QTableWidget>(*form_, "ListView1"); }
QPushButton* Window::button(const char* name) const { return Named<QPushButton>(*form_, name); }
QAction* Window::action(const char* name) const { return Named<QAction>(*form_, name); }
QProgressBar* Window::bar() const { return Named<QProgressBar>(*form_, "ProgressBar1"); }
QStatusBar* Window::statusBar() const { return Named<QStatusBar>(*form_, "StatusBar"); }
QToolBar* Window::toolBar() const { return Named<QToolBar>(*form_, "ToolBar1"); }
QToolButton* Window::toolButton(const char* name) const { return Named<QToolButton>(*form_, name); }

// visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
// table widget. The row must exist and be scrolled into view.
void Window::ClickRow(int row) {
  QTableWidget* view = list();
  QRect cell = view->visualItemRect(view->item(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

void Window::Click(const char* buttonName) { QTest::mouseClick(button(buttonName), Qt::LeftButton); }

// The path goes to the back of the queue and the dialog takes the front, so no older answer may be
// left over.
void Window::Open(const std::filesystem::path& path) {
  dialogs.answers.push_back(Q(path));
  QTest::mouseClick(toolButton("ToolButton1"), Qt::LeftButton);
}

void Window::OpenAndExtract(const std::filesystem::path& sbf, int row) {
  Open(sbf);
  ClickRow(row);
  Click("ParseCG");
}

void Window::Save(const std::filesystem::path& path, std::initializer_list<std::optional<int>> choices) {
  dialogs.answers.push_back(Q(path));
  for (const std::optional<int>& choice : choices) dialogs.choices.push_back(choice);
  action("FileSave1")->trigger();
}

// Sends the events to the QWindow, so Qt itself finds the widget under the point; hence the point
// in the form's coordinates. The drop is sent even after a refused drag, so the two results are
// found independently.
DropResult Window::DropOnList(const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = list()->mapTo(form_.get(), list()->rect().center());
  QWindow* window = form_->windowHandle();
  DropResult result;
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  result.acceptedWhileDragged = enter.isAccepted();
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  result.acceptedOnDrop = drop.isAccepted();
  return result;
}

QString Window::ShownTitle() const { return form_->windowHandle()->title(); }

std::vector<QStringList> Window::ListTexts() const {
  QTableWidget* view = list();
  std::vector<QStringList> rows;
  for (int r = 0; r < view->rowCount(); ++r) {
    QStringList texts;
    for (int c = 0; c < view->columnCount(); ++c) texts.append(view->item(r, c) ? view->item(r, c)->text() : QString());
    rows.push_back(texts);
  }
  return rows;
}

// Reads the table, not the widget, to check ListTexts against it. The caption depends on by: the
// sample's code group 7 is RDL3 by RDL number and CG7 by CG number.
std::vector<QStringList> Window::TableTexts(sbf::CaptionBy by) const {
  std::vector<QStringList> rows;
  for (const sbf::TCGEntry& entry : table.Entries) {
    QStringList texts;
    for (const std::string& text : sbf::RowTexts(entry, by)) texts.append(QString::fromStdString(text));
    rows.push_back(texts);
  }
  return rows;
}

int Window::SelectedRowCount() const { return static_cast<int>(list()->selectionModel()->selectedRows().size()); }

// The probe holds the first matching report only. act runs on the window's thread while the worker
// waits for it; the thread check matters, since a blocking queued call to one's own thread would
// deadlock. With untilReleased the worker then waits for Release, for a minute at most, so a
// forgotten Release cannot hang the run.
WorkHold::WorkHold(Window& window, std::function<bool(int)> at, std::function<void()> act, bool untilReleased)
    : window_(window) {
  window.form().SetWorkProbe([this, at = std::move(at), act = std::move(act), untilReleased](int report) {
    // Work done on the window's thread itself cannot be held: Held() stays false.
    if (held_ || !at(report) || QThread::currentThread() == qApp->thread()) return;
    held_ = true;
    QMetaObject::invokeMethod(qApp, act, Qt::BlockingQueuedConnection);
    if (!untilReleased) return;
    std::unique_lock lock(mutex_);
    released_ = releaseAsked_.wait_for(lock, std::chrono::minutes(1), [this] { return releasing_; });
  });
}

// The probe captured this, so it has to be taken away before the object goes.
WorkHold::~WorkHold() { window_.form().SetWorkProbe(nullptr); }

void WorkHold::Release() {
  std::lock_guard lock(mutex_);
  // Set under the lock and tested by the wait, so a Release that comes before the worker waits is
  // not lost.
  releasing_ = true;
  releaseAsked_.notify_all();
}

QString Q(const std::filesystem::path& path) { return corvane::mainwindow::ToQString(path); }

QString HostSeparators(const QString& text) { return QDir::toNativeSeparators(text); }

std::filesystem::path WriteImage(const std::filesystem::path& folder, const std::string& name, std::size_t size,
                                 std::uint8_t seed) {
  WriteAll(folder / name, Pattern(size, seed));
  return folder / name;
}

std::vector<TableRow> TableSnapshot(const sbf::CodeGroupTable& table) {
  std::vector<TableRow> rows;
  for (const auto& e : table.Entries)
    rows.emplace_back(e.Descriptor.CGNumber, e.Descriptor.RDLNumber, e.Descriptor.StartAddr, e.Descriptor.EndAddr,
                      e.Descriptor.Checksum, e.IsCramfs, e.FileName);
  return rows;
}

namespace {

QString Hex(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

SampleSbf WriteSampleSbf(const std::filesystem::path& folder, const Bytes& cramfsImage) {
  auto size = static_cast<std::uint32_t>(cramfsImage.size());
  // End addresses are inclusive: CG0 has 100 bytes, so it ends at 0x00100000 + 100 - 1 =
  // 0x00100063, and CG1 starts right behind it. The images below must keep this order and these
  // sizes.
  std::vector<DescriptorFields> descriptors = {
      Rdl(1, 0x00020000, 64),   Cg(0, 0x00100000, 100),
      Cg(1, 0x00100064, 50),    DescriptorFields{7, 3, 0x00200000, 0x002000FF},
      Cg(34, 0x00400000, size),
  };
  std::vector<Bytes> images = {Pattern(64, 1), Pattern(100, 2), Pattern(50, 3), Pattern(256, 4), cramfsImage};
  SampleSbf sample;
  sample.path = folder / "sample.sbf";
  WriteAll(sample.path, ListedSbf(descriptors, images));
  sample.rows = {
      {"RDL1", "00020000", "0002003F", "N/A"},
      {"CG0", "00100000", "00100063", "N/A"},
      {"CG1", "00100064", "00100095", "N/A"},
      {"RDL3", "00200000", "002000FF", "N/A"},
      {"CG34", "00400000", Hex(0x00400000 + size - 1), "CRAMFS"},
  };
  return sample;
}

// Gives code group 34 the CRAMFS image and the others a pattern as long as their range. The range
// of 34 is not checked here, so the caller must size it to cramfsImage.
void WriteFirmwareSbf(const std::filesystem::path& path, const std::vector<DescriptorFields>& descriptors,
                      const Bytes& cramfsImage) {
  std::vector<Bytes> images;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    images.push_back(descriptors[i].cg == 34
                         ? cramfsImage
                         : Pattern(descriptors[i].end - descriptors[i].start + 1, static_cast<std::uint8_t>(i)));
  WriteAll(path, WellFormedSbf(descriptors, images));
}

Bytes SampleCramfs() {
  auto text = [](const std::string& s) { return Text(s); };
  // CRAMFS compresses files in 4096-byte blocks, so conf takes two, 4096 + 904 bytes, and hello
  // one.
  return BuildCramfs(Dir("", {RegularFile("hello", text("hi")), Dir("etc", {RegularFile("conf", Pattern(5000, 9))})}));
}

Bytes FirmwareCramfs() {
  auto text = [](const std::string& s) { return Text(s); };
  // Types and modes are set before the nodes go into Dir: its initializer list copies them, so a
  // later change would not reach the tree.
  CramfsNode busybox = RegularFile("busybox", Pattern(60000, 4));
  busybox.mode = 04755;
  CramfsNode ls = RegularFile("ls", text("busybox"));
  ls.type = 10;
  ls.mode = 0777;
  CramfsNode console = Special("console", 2, 0x000501);
  console.mode = 0600;
  CramfsNode etc = Dir("etc", {RegularFile("motd", text("welcome\n"))});
  etc.mode = 0750;
  return BuildCramfs(Dir("", {Dir("bin", {busybox, ls}), Dir("dev", {console}), etc}));
}

}  // namespace corvane::test
