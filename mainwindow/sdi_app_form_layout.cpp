// The form's controls: actions, menu, tool bar, list, buttons, progress and status bar,
// each at the place the form gives it and following a larger window as it says.

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainwindow/code_group_list.h"
#include "mainwindow/form_paths.h"
#include "mainwindow/image_list.h"
#include "mainwindow/recent_files.h"
#include "mainwindow/sdi_app_form.h"
#include "mainwindow/tahoma.h"

namespace corvane::mainwindow {
namespace {

constexpr int kToolBarHeight = 30;
constexpr int kRecentTextWidth = 360;

}  // namespace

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
      // Shown by no control: the key alone.
      {UndoRemove1, "UndoRemove1", QStringLiteral("Undo remove"), QStringLiteral("Undo remove"),
       QStringLiteral("Put back the row removed last"), QKeySequence(QKeySequence::Undo), -1,
       &TSDIAppForm::UndoRemoveExecute},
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
  List = new CodeGroupList(client);
  placement_.Place(List->View(), QRect(16, 40, 404, 153), kGrowsWide | kGrowsTall);
  CreateListPopup();
}

void TSDIAppForm::CreateListPopup() {
  QTableWidget* ListView1 = List->View();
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
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this, ListView1](const QPoint& at) {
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
    placement_.Place(button, setup.geometry, kFollowsRight);
    button->setFont(TahomaFont());
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, setup.handler);
    setup.button = button;
  }
}

void TSDIAppForm::CreateProgressBar(QWidget* client) {
  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // At 232, below 打包 CG: at 208 it would run under that button.
  placement_.Place(ProgressBar1, QRect(16, 232, 489, 17), kFollowsBottom | kGrowsWide);
  ProgressBar1->setRange(0, 100);
  // It says which command runs ("Saving out.sbf: 40%").
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setAlignment(Qt::AlignCenter);
  ProgressBar1->hide();
}

void TSDIAppForm::CreateStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setFixedHeight(kStatusBarHeight);
  // The outcome line is fitted to the bar's width again as it changes.
  StatusBar->installEventFilter(this);
  // Hints replace this text as the mouse moves over the menu and the tool bar.
  StatusBar->showMessage(QStringLiteral("保存所有数据"));
}

void TSDIAppForm::SetTabOrder() {
  QWidget* order[] = {ToolBar1, ProgressBar1, AddCG, RemCG, ParseCG, PackCG, List->View(), ReplBtn};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

}  // namespace corvane::mainwindow
