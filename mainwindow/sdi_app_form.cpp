#include "mainwindow/sdi_app_form.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <optional>

#include "mainwindow/code_group_list.h"
#include "mainwindow/dropped_file.h"
#include "mainwindow/fitted_text.h"
#include "mainwindow/form_paths.h"
#include "mainwindow/image_list.h"
#include "mainwindow/recent_files.h"
#include "mainwindow/row_notes.h"

namespace corvane::mainwindow {
namespace {

// Positions are in the client area, the part of the window below the menu bar: the
// tool bar takes its top 30 pixels, the status bar its bottom 19.
constexpr int kClientWidth = 516;
constexpr int kClientHeight = 272;
// The part of the client area above the status bar: the central widget.
constexpr int kCentralHeight = kClientHeight - kStatusBarHeight;

const QString kCaption = QStringLiteral("Ravelin");

}  // namespace

TSDIAppForm::TSDIAppForm(sbf::CodeGroupTable& table, UserDialogs& dialogs, QSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      table_(table),
      dialogs_(dialogs),
      recent_(std::make_unique<RecentFiles>(settings)),
      placement_(QSize(kClientWidth, kCentralHeight)),
      ImageList1(MakeImageList1(*style())) {
  setObjectName(QStringLiteral("SDIAppForm"));
  setWindowTitle(kCaption);
  setAcceptDrops(true);

  CreateActions();
  CreateMenu();

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);
  CreateToolBar(client);
  CreateListView(client);
  CreateButtons(client);
  CreateProgressBar(client);
  CreateStatusBar();

  SetTabOrder();
  UpdateRecentMenu();
  // Set after every control has its place: the first resize places them all again.
  client->installEventFilter(this);
  move(197, 111);
  const QSize opening(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
  // Smaller, the buttons would be cut off.
  setMinimumSize(opening);
  resize(opening);
}

TSDIAppForm::~TSDIAppForm() = default;

void TSDIAppForm::closeEvent(QCloseEvent* event) {
  if (work_.Running()) {
    closeWhenDone_ = true;
    event->ignore();
    return;
  }
  if (!SettleUnpackedTrees(QStringLiteral("Close without it"))) {
    event->ignore();
    return;
  }
  treesSettled_ = true;
  const bool settled = SettleEdits(QStringLiteral("closing"));
  treesSettled_ = false;
  if (!settled) {
    event->ignore();
    return;
  }
  CloseTable();
  QMainWindow::closeEvent(event);
}

bool TSDIAppForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && !lastOutcome_.text.isEmpty() &&
      static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
    RedrawOutcome();
    return true;
  }
  return QMainWindow::event(event);
}

bool TSDIAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == centralWidget()) placement_.Follow(static_cast<QResizeEvent*>(event)->size());
    // The outcome is fitted again, a hint under the pointer is left alone.
    if (watched == StatusBar && !shownOutcome_.isEmpty() && StatusBar->currentMessage() == shownOutcome_)
      RedrawOutcome();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TSDIAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!CommandRunning() && FileToDrop(event->mimeData())) event->acceptProposedAction();
}

void TSDIAppForm::dropEvent(QDropEvent* event) {
  std::optional<DroppedFile> file = FileToDrop(event->mimeData());
  if (CommandRunning() || !file) return;
  event->acceptProposedAction();
  // Run once the drop is over, so that the program the file came from is not kept waiting.
  QMetaObject::invokeMethod(
      this,
      [this, file = *file] {
        if (file.kind == DroppedFile::Kind::Sbf)
          OpenSbf(file.path);
        else
          AddSmg(file.path);
      },
      Qt::QueuedConnection);
}

std::filesystem::path TSDIAppForm::Base() const {
  return document_ ? Absolute(*document_).parent_path() : std::filesystem::path();
}

void TSDIAppForm::ShowOutcome(const OutcomeText& text) {
  lastOutcome_ = text(Base());
  RedrawOutcome();
  StatusBar->setToolTip(text({}).text);
}

void TSDIAppForm::RedrawOutcome() {
  // Where the bar draws its message: between a margin of 6 pixels and one of 12, or the
  // size grip.
  int right = StatusBar->width() - 12;
  if (const auto* grip = StatusBar->findChild<QSizeGrip*>(); grip != nullptr && grip->isVisible())
    right = StatusBar->width() - grip->width();
  shownOutcome_ = FitLine(lastOutcome_.text, lastOutcome_.keepFrom, StatusBar->fontMetrics(), right - 6);
  StatusBar->showMessage(shownOutcome_);
}

std::optional<int> TSDIAppForm::RowFor(const QString& command) {
  const int index = List->SelectedRow();
  if (table_.ValidIndex(index)) return index;
  ShowOutcome([&](const std::filesystem::path&) { return NoRowOutcome(command, table_.Entries.size()); });
  return std::nullopt;
}

void TSDIAppForm::SetDocument(std::optional<std::filesystem::path> file, bool edited) {
  document_ = std::move(file);
  edited_ = edited;
  UpdateTitle();
}

void TSDIAppForm::SetEdited() {
  edited_ = true;
  UpdateTitle();
}

void TSDIAppForm::TableEdited() {
  removed_.EndRun();
  SetEdited();
}

void TSDIAppForm::UpdateTitle() {
  QString title = kCaption;
  if (document_) title += QStringLiteral(" - ") + PathText(document_->filename());
  // "[*]" shows as "*" while the table holds edits not yet saved.
  if (document_ || edited_) title += QStringLiteral("[*]");
  setWindowTitle(title);
  setWindowModified(edited_);
}

void TSDIAppForm::RefreshList(sbf::CaptionBy captionBy, int selected) {
  captionBy_ = captionBy;
  List->Show(table_, captionBy, RowNotes(table_, Base()), selected);
}

void TSDIAppForm::OpenDialogClose() {
  // The dialog may have covered the window: it is drawn whole before the work starts.
  repaint();
}

void TSDIAppForm::ShowProgressAt(int percent, const QString& what) {
  ProgressBar1->setFormat(what + QStringLiteral(": %p%"));
  SetProgress(percent);
  ProgressBar1->show();
}

void TSDIAppForm::SetProgress(int percent) {
  // The bar's range ends at 100; larger values show as a full bar. A visible bar
  // repaints itself when its position changes.
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
}

void TSDIAppForm::HideProgress() { ProgressBar1->hide(); }

}  // namespace corvane::mainwindow
