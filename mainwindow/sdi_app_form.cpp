#include "mainwindow/sdi_app_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "mainwindow/command_reports.h"
#include "mainwindow/dropped_file.h"
#include "mainwindow/image_list.h"
#include "mainwindow/incomplete_entries.h"
#include "mainwindow/input_gate.h"
#include "mainwindow/pack_code_group.h"
#include "mainwindow/recent_files.h"
#include "mainwindow/tahoma.h"
#include "mainwindow/user_dialogs.h"
#include "platform/io_error.h"
#include "platform/output_folder.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/split.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::mainwindow {
namespace {

// Positions are in the client area, the part of the window below the menu bar: the
// tool bar takes its top 30 pixels, the status bar its bottom 19.
constexpr int kClientWidth = 516;
constexpr int kClientHeight = 272;
constexpr int kToolBarHeight = 30;
constexpr int kStatusBarHeight = 19;
// The part of the client area above the status bar: the central widget.
constexpr int kCentralHeight = kClientHeight - kStatusBarHeight;
constexpr int kRecentTextWidth = 360;

const QString kCaption = QStringLiteral("Ravelin");

struct Column {
  const char* header;
  int width;
  Qt::Alignment alignment;
};
constexpr Column kColumns[] = {
    {"CG #", 70, Qt::AlignLeft | Qt::AlignVCenter},
    {"start addr", 120, Qt::AlignHCenter | Qt::AlignVCenter},
    {"end addr", 120, Qt::AlignHCenter | Qt::AlignVCenter},
    {"FS type", 60, Qt::AlignHCenter | Qt::AlignVCenter},
};

// How a control follows a client area larger than at the opening: it keeps its opening
// place and size unless told to move with the right or bottom edge, or to grow with it.
enum Follow : unsigned {
  kFollowsRight = 1,
  kGrowsWide = 2,
  kFollowsBottom = 4,
  kGrowsTall = 8,
};

const QString kSbfFilter = QStringLiteral("SBF files (*.sbf)");

QString Text(const std::string& text) { return QString::fromStdString(text); }

std::filesystem::path ToPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::filesystem::path Absolute(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace

TSDIAppForm::TSDIAppForm(sbf::CodeGroupTable& table, UserDialogs& dialogs, QSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      table_(table),
      dialogs_(dialogs),
      recent_(std::make_unique<RecentFiles>(settings)),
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

  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // At 232, below 打包 CG: at 208 it would run under that button.
  Place(ProgressBar1, QRect(16, 232, 489, 17), kFollowsBottom | kGrowsWide);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();

  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setFixedHeight(kStatusBarHeight);
  // Hints replace this text as the mouse moves over the menu and the tool bar.
  StatusBar->showMessage(QStringLiteral("保存所有数据"));

  SetTabOrder();
  UpdateRecentMenu();
  // Set after every control has its place: the first resize places them all again.
  client->installEventFilter(this);
  move(197, 111);
  resize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
}

TSDIAppForm::~TSDIAppForm() = default;

void TSDIAppForm::CreateActions() {
  struct ActionSetup {
    QAction*& action;
    const char* name;
    QString caption;
    QString shortHint;
    QString longHint;
    QKeySequence shortcut;
    int picture;
    void (TSDIAppForm::*handler)();
  };
  const ActionSetup setups[] = {
      {FileOpen1, "FileOpen1", QStringLiteral("&打开"), QStringLiteral("Open"), QStringLiteral("打开文件"),
       QKeySequence(Qt::CTRL | Qt::Key_O), kOpenPicture, &TSDIAppForm::FileOpen1Execute},
      {FileSave1, "FileSave1", QStringLiteral("&保存"), QStringLiteral("save"), QStringLiteral("保存当前文件"),
       QKeySequence(Qt::CTRL | Qt::Key_S), kSavePicture, &TSDIAppForm::FileSave1Execute},
      // The menu entry that shows this action carries the save picture.
      {FileSaveAs1, "FileSaveAs1", QStringLiteral(" &另存为..."), QStringLiteral("Save As"),
       QStringLiteral("Save current file with different name"), QKeySequence(), kSavePicture,
       &TSDIAppForm::FileSave1Execute},
      {FileExit1, "FileExit1", QStringLiteral("&退出"), QStringLiteral("Exit"), QStringLiteral("Exit application"),
       QKeySequence(), -1, &TSDIAppForm::FileExit1Execute},
  };
  for (const ActionSetup& setup : setups) {
    auto* action = new QAction(setup.caption, this);
    action->setObjectName(QString::fromLatin1(setup.name));
    action->setToolTip(setup.shortHint);
    action->setStatusTip(setup.longHint);
    action->setShortcut(setup.shortcut);
    if (setup.picture >= 0) action->setIcon(ImageList1.at(setup.picture));
    connect(action, &QAction::triggered, this, setup.handler);
    // Added to the window itself so that the shortcuts work wherever the focus is.
    addAction(action);
    setup.action = action;
  }
}

void TSDIAppForm::CreateMenu() {
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  File1 = MainMenu1->addMenu(QStringLiteral("&文件"));
  File1->setObjectName(QStringLiteral("File1"));
  File1->menuAction()->setStatusTip(QStringLiteral("File related commands"));
  File1->addAction(FileOpen1);
  File1->addAction(FileSaveAs1);
  N1 = File1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  N2 = File1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  File1->addAction(FileExit1);
}

void TSDIAppForm::UpdateRecentMenu() {
  for (QAction* item : RecentItems) delete item;
  RecentItems.clear();
  const QStringList files = recent_->Files();
  const QFontMetrics metrics(File1->font());
  for (int i = 0; i < files.size(); ++i) {
    const QString& file = files.at(i);
    // An "&" in the path is shown, not taken as the access letter.
    const QString shown = metrics.elidedText(PathText(ToPath(file)), Qt::ElideMiddle, kRecentTextWidth)
                              .replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* item = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), File1);
    item->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
    item->setStatusTip(PathText(ToPath(file)));
    connect(item, &QAction::triggered, this, [this, file] { OpenSbf(file); });
    File1->insertAction(N2, item);
    RecentItems.append(item);
  }
  // With no files to offer the menu is as it always was: one separator before 退出.
  N2->setVisible(!files.isEmpty());
}

void TSDIAppForm::CreateToolBar(QWidget* client) {
  ToolBar1 = new QToolBar(client);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(kToolBarHeight);

  // The buttons sit where the form puts them (indent 5, border 1, 23 x 22 each) rather
  // than where the tool bar's own layout would; they take no focus.
  auto makeButton = [this](const char* name, QAction* action, int left) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->setGeometry(left, 2, 23, 22);
    return button;
  };
  ToolButton1 = makeButton("ToolButton1", FileOpen1, 5);
  ToolButton2 = makeButton("ToolButton2", FileSave1, 28);

  // The tool bar spans the client area's width; everything else keeps its place.
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar1);
  layout->addStretch();
}

void TSDIAppForm::CreateListView(QWidget* client) {
  ListView1 = new QTableWidget(0, 4, client);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  Place(ListView1, QRect(16, 40, 404, 153), kGrowsWide | kGrowsTall);
  ListView1->setFont(TahomaFont());
  ListView1->setShowGrid(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setTabKeyNavigation(false);
  ListView1->setWordWrap(false);
  ListView1->setCornerButtonEnabled(false);
  ListView1->verticalHeader()->hide();
  int rowHeight = ListView1->fontMetrics().height() + 3;
  ListView1->verticalHeader()->setMinimumSectionSize(rowHeight);
  ListView1->verticalHeader()->setDefaultSectionSize(rowHeight);

  QHeaderView* header = ListView1->horizontalHeader();
  // The style gives headers a font of their own; here they follow the list.
  header->setFont(TahomaFont());
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  for (int c = 0; c < 4; ++c) {
    auto* item = new QTableWidgetItem(QString::fromLatin1(kColumns[c].header));
    item->setTextAlignment(kColumns[c].alignment);
    ListView1->setHorizontalHeaderItem(c, item);
    ListView1->setColumnWidth(c, kColumns[c].width);
  }

  // The selected row stays as visible when the focus moves elsewhere.
  QPalette palette = ListView1->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  ListView1->setPalette(palette);

  CreateListPopup();
}

void TSDIAppForm::CreateListPopup() {
  ListPopup = new QMenu(this);
  ListPopup->setObjectName(QStringLiteral("ListPopup"));
  struct Setup {
    QAction*& item;
    const char* name;
    QString caption;
    void (TSDIAppForm::*handler)();
  };
  const Setup setups[] = {
      {ParseCGItem, "ParseCGItem", QStringLiteral("解析 CG"), &TSDIAppForm::ParseCGClick},
      {PackCGItem, "PackCGItem", QStringLiteral("打包 CG"), &TSDIAppForm::PackCGClick},
      {ReplItem, "ReplItem", QStringLiteral("替换"), &TSDIAppForm::ReplBtnClick},
      {RemItem, "RemItem", QStringLiteral("移除"), &TSDIAppForm::RemCGClick},
  };
  for (const Setup& setup : setups) {
    setup.item = ListPopup->addAction(setup.caption, this, setup.handler);
    setup.item->setObjectName(QString::fromLatin1(setup.name));
  }
  // Delete in the list removes the selected row; the menu shows the key.
  RemItem->setShortcut(QKeySequence::Delete);
  RemItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ListView1->addAction(RemItem);

  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Only on a row, and on the row under the pointer, as the user expects.
    const QModelIndex row = ListView1->indexAt(at);
    if (!row.isValid()) return;
    ListView1->selectRow(row.row());
    ListPopup->popup(ListView1->viewport()->mapToGlobal(at));
  });
}

void TSDIAppForm::CreateButtons(QWidget* client) {
  struct Setup {
    QPushButton*& button;
    const char* name;
    QString caption;
    QRect geometry;
    void (TSDIAppForm::*handler)();
  };
  const Setup setups[] = {
      {AddCG, "AddCG", QStringLiteral("增加"), QRect(432, 48, 73, 25), &TSDIAppForm::AddCGClick},
      {RemCG, "RemCG", QStringLiteral("移除"), QRect(432, 80, 73, 25), &TSDIAppForm::RemCGClick},
      {ReplBtn, "ReplBtn", QStringLiteral("替换"), QRect(432, 112, 73, 25), &TSDIAppForm::ReplBtnClick},
      {ParseCG, "ParseCG", QStringLiteral("解析 CG"), QRect(432, 168, 75, 25), &TSDIAppForm::ParseCGClick},
      {PackCG, "PackCG", QStringLiteral("打包 CG"), QRect(432, 200, 75, 25), &TSDIAppForm::PackCGClick},
  };
  for (const Setup& setup : setups) {
    auto* button = new QPushButton(setup.caption, client);
    button->setObjectName(QString::fromLatin1(setup.name));
    Place(button, setup.geometry, kFollowsRight);
    button->setFont(TahomaFont());
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, setup.handler);
    setup.button = button;
  }
}

void TSDIAppForm::Place(QWidget* control, QRect opening, unsigned follow) {
  control->setGeometry(opening);
  placements_.push_back({control, opening, follow});
}

void TSDIAppForm::PlaceControls(QSize client) {
  // Smaller than at the opening, everything keeps its place and the window cuts it off.
  const int dx = std::max(0, client.width() - kClientWidth);
  const int dy = std::max(0, client.height() - kCentralHeight);
  for (const Placement& p : placements_) {
    QRect r = p.opening;
    if (p.follow & kFollowsRight) r.translate(dx, 0);
    if (p.follow & kGrowsWide) r.setWidth(r.width() + dx);
    if (p.follow & kFollowsBottom) r.translate(0, dy);
    if (p.follow & kGrowsTall) r.setHeight(r.height() + dy);
    p.control->setGeometry(r);
  }
}

bool TSDIAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize)
    PlaceControls(static_cast<QResizeEvent*>(event)->size());
  return QMainWindow::eventFilter(watched, event);
}

void TSDIAppForm::SetTabOrder() {
  QWidget* order[] = {ToolBar1, ProgressBar1, AddCG, RemCG, ParseCG, PackCG, ListView1, ReplBtn};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

template <typename Command>
void TSDIAppForm::RunCommand(Command&& command, IoErrorWords ioErrorWords) {
  try {
    command();
  } catch (const platform::IoError& e) {
    dialogs_.ShowError(this, Text((e.*ioErrorWords)()));
  } catch (const std::exception& e) {
    dialogs_.ShowError(this, Text(e.what()));
  }
  // A failed command leaves no empty bar on screen.
  HideProgress();
  // A close asked for while the command ran comes now, after its error if it had one.
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    close();
  }
}

void TSDIAppForm::InBackground(const std::function<void()>& operation) {
  InputGate noInput(*this);
  work_.Run(operation);
}

void TSDIAppForm::closeEvent(QCloseEvent* event) {
  if (work_.Running()) {
    closeWhenDone_ = true;
    event->ignore();
    return;
  }
  if (!SettleEdits(QStringLiteral("closing"))) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

bool TSDIAppForm::SettleEdits(const QString& before) {
  if (!edited_) return true;
  const QString changed =
      document_ ? QStringLiteral("The code groups of %1 have changed.").arg(PathText(document_->filename()))
                : QStringLiteral("The code groups have changed.");
  const QString text = changed + QStringLiteral(" Save them in an SBF file before %1?").arg(before);
  switch (dialogs_.AskToSaveEdits(this, text)) {
    case EditsAnswer::Discard: return true;
    case EditsAnswer::Cancel: return false;
    case EditsAnswer::Save: break;
  }
  FileSave1Execute();
  // A cancelled or failed save keeps the window, and the edits, where they are.
  return !edited_;
}

bool TSDIAppForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && !lastReport_.isEmpty() &&
      static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
    StatusBar->showMessage(lastReport_);
    return true;
  }
  return QMainWindow::event(event);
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

void TSDIAppForm::Report(const ReportText& text) {
  // Paths in SMG and beside the SBF file are given from its folder; the tool tip has them whole.
  const std::filesystem::path base =
      table_.WorkingFolder.empty() ? std::filesystem::path() : Absolute(table_.WorkingFolder).parent_path();
  lastReport_ = text(base);
  StatusBar->showMessage(lastReport_);
  StatusBar->setToolTip(text({}));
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

void TSDIAppForm::UpdateTitle() {
  QString title = kCaption;
  if (document_) title += QStringLiteral(" - ") + PathText(document_->filename());
  // "[*]" shows as "*" while the table holds edits not yet saved.
  if (document_ || edited_) title += QStringLiteral("[*]");
  setWindowTitle(title);
  setWindowModified(edited_);
}

void TSDIAppForm::FileOpen1Execute() {
  if (CommandRunning()) return;
  std::optional<QString> path = dialogs_.OpenPath(this, QStringLiteral("Open SBF file"), kSbfFilter);
  OpenDialogClose();
  if (path) OpenSbf(*path);
}

void TSDIAppForm::OpenSbf(const QString& path) {
  if (CommandRunning()) return;
  // Opening replaces the table: edits not yet saved are the user's to keep or give up.
  if (!SettleEdits(QStringLiteral("opening %1").arg(QFileInfo(path).fileName()))) return;
  const std::filesystem::path file = ToPath(path);
  // A file in a place that cannot be written (a read-only medium, another user's folder)
  // is split into a folder the user chooses.
  std::filesystem::path into;
  const std::filesystem::path beside = Absolute(file).parent_path();
  if (!platform::MayWriteIn(beside)) {
    std::optional<QString> chosen = dialogs_.FolderPath(
        this, QStringLiteral("%1 cannot be written: choose a folder to work in").arg(PathText(beside)),
        QDir::homePath());
    OpenDialogClose();
    if (!chosen) return;
    into = ToPath(*chosen);
  }
  auto progress = work_.Progress([this](int percent) { SetProgress(percent); });
  RunCommand([&] {
    ListView1->setRowCount(0);
    // Whatever the table held is gone, saved or not.
    SetDocument(std::nullopt, false);
    ShowProgressAt(0);
    sbf::SplitOutcome outcome;
    InBackground([&] {
      outcome = sbf::SplitSBF(
          table_, file, progress,
          [this](const std::string& title, const std::string& text) { WarnFromBackground(title, text); }, into);
    });
    RefreshList(sbf::CaptionBy::RDLNumber);
    HideProgress();
    SetDocument(file, false);
    recent_->Add(path);
    UpdateRecentMenu();
    Report([&](const std::filesystem::path& base) {
      return OpenedReport(Absolute(file), table_.Entries.size(), Absolute(table_.WorkingFolder),
                          outcome.movedAside.empty() ? outcome.movedAside : Absolute(outcome.movedAside), base);
    });
    // Listed all the same, as far as it goes; the user is told what is missing.
    if (outcome.CutShort())
      dialogs_.ShowWarning(this, QStringLiteral("File cut short"), Text(outcome.CutShortText(file)));
  });
}

void TSDIAppForm::FileSave1Execute() {
  if (CommandRunning()) return;
  std::optional<QString> path = dialogs_.SavePath(this, QStringLiteral("Select a file to save SBF"), kSbfFilter);
  // As after the open dialog: the window shows no remains of the dialog while it saves.
  repaint();
  if (path) SaveSbf(ToPath(*path));
}

void TSDIAppForm::SaveSbf(const std::filesystem::path& file) {
  auto progress = work_.Progress([this](int percent) { SetProgress(percent); });
  RunCommand([&] {
    ShowProgressAt(0);
    InBackground([&] {
      const std::vector<sbf::TCGDescriptor> written = sbf::AssembleSBF(table_, file, progress, WarningsAsBoxes());
      // Written from the images' bytes: an image changed since it was listed is not told twice.
      for (std::size_t i = 0; i < written.size(); ++i) table_.Entries[i].Descriptor = written[i];
    });
    HideProgress();
    // The table is now what that file holds.
    SetDocument(file, false);
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
    const std::optional<std::uint64_t> size = ec ? std::nullopt : std::optional<std::uint64_t>(bytes);
    Report([&](const std::filesystem::path& base) {
      return SavedReport(Absolute(file), table_.Entries.size(), size, base);
    });
  });
}

void TSDIAppForm::FileExit1Execute() { close(); }

void TSDIAppForm::AddCGClick() {
  if (CommandRunning()) return;
  std::optional<QString> path =
      dialogs_.OpenPath(this, QStringLiteral("Select a codegroup"), QStringLiteral("Codegroups (CG*.smg RDL*.smg)"));
  OpenDialogClose();
  if (path) AddSmg(*path);
}

void TSDIAppForm::AddSmg(const QString& path) {
  if (CommandRunning()) return;
  const std::filesystem::path file = ToPath(path);
  RunCommand([&] {
    InBackground([&] { sbf::AddCodeGroup(table_, file, sbf::ChecksumTiming::Now, WarningsAsBoxes()); });
    RefreshList(sbf::CaptionBy::CGNumber);
    SetEdited();
  });
}

void TSDIAppForm::RemCGClick() {
  if (CommandRunning() || ListView1->rowCount() == 0) return;
  int index = SelectedRow();
  if (index < 0) return;
  RunCommand([&] {
    InBackground([&] { sbf::RemoveCodeGroup(table_, index); });
    // Only the removed row goes; the others keep their texts.
    ListView1->removeRow(index);
    ListView1->clearSelection();
    ListView1->repaint();
    SetEdited();
  });
}

void TSDIAppForm::ReplBtnClick() {
  if (CommandRunning() || ListView1->rowCount() == 0) return;
  // The row is the one selected when the button was pressed, whatever the dialog does.
  int index = SelectedRow();
  if (index < 0) return;
  std::optional<QString> path =
      dialogs_.OpenPath(this, QStringLiteral("Select a codegroup"), QStringLiteral("Codegroups (*.smg)"));
  OpenDialogClose();
  if (!path) return;
  const std::filesystem::path file = ToPath(*path);
  RunCommand([&] {
    InBackground([&] { PutImageIntoRow(index, file); });
    RefreshList(sbf::CaptionBy::CGNumber);
    SetEdited();
  });
}

std::function<void(int)> TSDIAppForm::ProgressShownAtFirstReport() {
  return work_.Progress([this](int percent) {
    if (ProgressBar1->isHidden())
      ShowProgressAt(percent);
    else
      SetProgress(percent);
  });
}

std::function<void(const std::string&, const std::string&)> TSDIAppForm::WarningsAsBoxes() {
  return [this](const std::string& title, const std::string& text) { WarnFromBackground(title, text); };
}

void TSDIAppForm::ParseCGClick() {
  if (CommandRunning() || ListView1->rowCount() == 0) return;
  int index = SelectedRow();
  if (!table_.ValidIndex(index)) return;
  const sbf::TCGEntry& row = table_.Entries[static_cast<std::size_t>(index)];
  const std::filesystem::path image = row.FileName;
  const std::uint8_t cgNumber = row.Descriptor.CGNumber;
  const QString caption = ListView1->item(index, 0)->text();
  const std::optional<std::filesystem::path> into = WorkFolderFor(image);
  if (!into) return;

  auto progress = ProgressShownAtFirstReport();
  auto warning = WarningsAsBoxes();
  // Entries that did not come out whole are gathered into one box at the end: a damaged
  // image may name thousands.
  IncompleteEntries incomplete;
  vdecsmg::ExtractOptions options;
  options.into = *into;
  options.incomplete = [&incomplete](const std::string& path, const std::string& reason) {
    incomplete.Add(path + ": " + reason);
  };
  // A file that cannot be written is named in the message, not only the reason.
  RunCommand(
      [&] {
        vdecsmg::CramfsExtraction extracted;
        InBackground([&] {
          // Whatever the code group's number says: the image decides.
          vdecsmg::RequireCramfsImage(image, caption.toStdString());
          extracted = vdecsmg::ExtractCramfsImage(image, cgNumber, progress, warning, options);
        });
        KeepWorkFolder(image, *into);
        HideProgress();
        if (incomplete.Count() > 0)
          dialogs_.ShowWarning(this, QStringLiteral("Incomplete Files"), Text(incomplete.Text()));
        Report([&](const std::filesystem::path& base) {
          return ExtractedReport(caption, Absolute(extracted.Written),
                                 extracted.MovedAside.empty() ? extracted.MovedAside : Absolute(extracted.MovedAside),
                                 base);
        });
      },
      &platform::IoError::Describe);
}

void TSDIAppForm::PackCGClick() {
  if (CommandRunning() || ListView1->rowCount() == 0) return;
  int index = SelectedRow();
  if (!table_.ValidIndex(index)) return;
  const sbf::TCGEntry& row = table_.Entries[static_cast<std::size_t>(index)];
  const sbf::TCGDescriptor descriptor = row.Descriptor;
  const std::filesystem::path image = row.FileName;
  const QString caption = ListView1->item(index, 0)->text();
  const std::optional<std::filesystem::path> workFolder = WorkFolderFor(image);
  if (!workFolder) return;

  auto progress = ProgressShownAtFirstReport();
  auto warning = WarningsAsBoxes();
  RunCommand(
      [&] {
        PackedCodeGroup packed;
        InBackground([&] {
          packed = PackCodeGroup(descriptor, image, caption.toStdString(), progress, warning, *workFolder);
          PutImageIntoRow(index, packed.Image);
        });
        KeepWorkFolder(image, *workFolder);
        RefreshList(sbf::CaptionBy::CGNumber);
        HideProgress();
        SetEdited();
        packed.Folder = Absolute(packed.Folder);
        packed.Image = Absolute(packed.Image);
        Report([&](const std::filesystem::path& base) { return PackedReport(packed, base); });
      },
      &platform::IoError::Describe);
}

std::optional<std::filesystem::path> TSDIAppForm::WorkFolderFor(const std::filesystem::path& image) {
  const auto chosen = workFolders_.find(image);
  if (chosen != workFolders_.end()) return chosen->second;
  const std::filesystem::path beside = Absolute(image).parent_path();
  if (platform::MayWriteIn(beside)) return std::filesystem::path();
  std::optional<QString> folder = dialogs_.FolderPath(
      this, QStringLiteral("%1 cannot be written: choose a folder to work in").arg(PathText(beside)), QDir::homePath());
  OpenDialogClose();
  if (!folder) return std::nullopt;
  return ToPath(*folder);
}

void TSDIAppForm::KeepWorkFolder(const std::filesystem::path& image, const std::filesystem::path& folder) {
  if (!folder.empty()) workFolders_[image] = folder;
}

void TSDIAppForm::PutImageIntoRow(std::ptrdiff_t index, const std::filesystem::path& file) {
  sbf::ReplaceCodeGroup(table_, index, file, WarningsAsBoxes());
}

void TSDIAppForm::WarnFromBackground(const std::string& title, const std::string& text) {
  work_.CallAndWait([&] { dialogs_.ShowWarning(this, Text(title), Text(text)); });
}

void TSDIAppForm::RefreshList(sbf::CaptionBy captionBy) {
  ListView1->setRowCount(0);
  for (const sbf::TCGEntry& entry : table_.Entries) {
    int row = ListView1->rowCount();
    ListView1->insertRow(row);
    const std::array<std::string, 4> texts = sbf::RowTexts(entry, captionBy);
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(Text(texts[static_cast<std::size_t>(c)]));
      item->setTextAlignment(kColumns[c].alignment);
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      ListView1->setItem(row, c, item);
    }
  }
  ListView1->clearSelection();
  ListView1->repaint();
}

void TSDIAppForm::OpenDialogClose() {
  // The dialog may have covered the window: it is drawn whole before the work starts.
  repaint();
}

void TSDIAppForm::ShowProgressAt(int percent) {
  SetProgress(percent);
  ProgressBar1->show();
}

void TSDIAppForm::SetProgress(int percent) {
  // The bar's range ends at 100; larger values show as a full bar. A visible bar
  // repaints itself when its position changes.
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
}

void TSDIAppForm::HideProgress() { ProgressBar1->hide(); }

int TSDIAppForm::SelectedRow() const {
  const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

}  // namespace corvane::mainwindow
