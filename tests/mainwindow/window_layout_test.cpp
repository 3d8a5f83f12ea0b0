// The window as the form defines it: controls, list, actions, menu, hints, tab order.

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "window_harness.h"

using namespace corvane::test;

// Builds the real window over fake dialogs in each test and compares its live Qt widgets with
// literal values: geometry, captions, fonts, hints, focus order. A test with a _data twin runs
// once per row of that twin, reading the row's columns by name through QFETCH. No test leaves
// anything for the next, because each one makes its own Window. Expected places are plain pixels,
// so a change to the form's layout has to be made in these tables too, both in the opening
// positions and in the resized ones.
class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this with the test by name, the test's own plus _data, so the two have to be
  // renamed together.
  void controlsSitWhereTheFormPutsThem_data();
  void controlsSitWhereTheFormPutsThem();
  void windowStartsEmptyAndIdle();
  void listIsAReportWithFourFixedColumns();
  void listAndButtonsUseTahoma13();
  void actionsCarryCaptionsHintsAndShortcuts_data();
  void actionsCarryCaptionsHintsAndShortcuts();
  void actionPicturesComeFromTheImageList();
  void menuAndToolBarShowTheActions();
  void statusBarShowsTheLongHintUnderThePointer();
  void tabOrderFollowsTheForm();
  void controlsFollowTheWindowWhenResized_data();
  void controlsFollowTheWindowWhenResized();
};

// The list ends at 16 + 404 = 420, 12 pixels left of the buttons at 432. Controls that are not
// push buttons carry an empty caption, which the test does not compare.
void WindowLayoutTest::controlsSitWhereTheFormPutsThem_data() {
  // Column names and types have to match the QFETCH lines of the test exactly, or the fetch fails
  // at run time and not when compiling.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  // Positions within the client area below the menu bar; tool buttons within the tool bar.
  QTest::newRow("ListView1") << "ListView1" << QRect(16, 40, 404, 153) << "";
  QTest::newRow("AddCG") << "AddCG" << QRect(432, 48, 73, 25) << "增加";
  QTest::newRow("RemCG") << "RemCG" << QRect(432, 80, 73, 25) << "移除";
  QTest::newRow("ReplBtn") << "ReplBtn" << QRect(432, 112, 73, 25) << "替换";
  QTest::newRow("ParseCG") << "ParseCG" << QRect(432, 168, 75, 25) << "解析 CG";
  // Reaches from 200 to 225, which leaves 7 pixels before the bar at 232.
  QTest::newRow("PackCG") << "PackCG" << QRect(432, 200, 75, 25) << "打包 CG";
  // Below 打包 CG, which it would run under at 208.
  QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(16, 232, 489, 17) << "";
  QTest::newRow("ToolBar1") << "ToolBar1" << QRect(0, 0, 516, 30) << "";
  // Side by side: the first button starts at 5 and is 23 wide, so the second starts at 28.
  QTest::newRow("ToolButton1") << "ToolButton1" << QRect(5, 2, 23, 22) << "";
  QTest::newRow("ToolButton2") << "ToolButton2" << QRect(28, 2, 23, 22) << "";
}

// geometry() is relative to a widget's parent, so the tool buttons' rows count from the tool bar's
// corner and not from the window's.
void WindowLayoutTest::controlsSitWhereTheFormPutsThem() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  Window w;
  // findChild searches all levels below the form, so tool buttons nested in the tool bar are found
  // the same way as the other controls.
  auto* control = w.form().findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->geometry(), geometry);
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
}

void WindowLayoutTest::windowStartsEmptyAndIdle() {
  Window w;
  QCOMPARE(w.form().windowTitle(), QStringLiteral("Ravelin"));
  QCOMPARE(w.form().pos(), QPoint(197, 111));
  // The client area below the menu bar is 516 x 272, the status bar its last 19 rows.
  int menuHeight = w.form().menuBar()->height();
  // The menu bar's height depends on style and font, so it is measured, not written down. With a
  // menu bar of 22, say, the window is 294 high and the status bar starts at 22 + 272 - 19 = 275.
  QCOMPARE(w.form().size(), QSize(516, menuHeight + 272));
  // The opening size is also the lower limit, which the "smaller" row of the resize test depends
  // on.
  QCOMPARE(w.form().minimumSize(), w.form().size());
  QCOMPARE(w.statusBar()->geometry(), QRect(0, menuHeight + 272 - 19, 516, 19));
  QCOMPARE(w.list()->rowCount(), 0);
  QVERIFY(w.table.Entries.empty());
  // isHidden tells that the bar itself is hidden; isVisible would also be false for a bar in a
  // window not yet shown.
  QVERIFY(w.bar()->isHidden());
  QCOMPARE(w.bar()->minimum(), 0);
  QCOMPARE(w.bar()->maximum(), 100);
  QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("保存所有数据"));
}

void WindowLayoutTest::listIsAReportWithFourFixedColumns() {
  Window w;
  QTableWidget* list = w.list();
  struct Column {
    const char* header;
    int width;
    Qt::Alignment alignment;
  } columns[] = {
      {"CG #", 70, Qt::AlignLeft},
      {"start addr", 120, Qt::AlignHCenter},
      {"end addr", 120, Qt::AlignHCenter},
      {"FS type", 60, Qt::AlignHCenter},
  };
  QCOMPARE(list->columnCount(), 4);
  for (int c = 0; c < 4; ++c) {
    QCOMPARE(list->horizontalHeaderItem(c)->text(), QString::fromLatin1(columns[c].header));
    QCOMPARE(list->columnWidth(c), columns[c].width);
    // textAlignment holds horizontal and vertical flags in one value, so the mask drops the
    // vertical ones before comparing.
    auto alignment = Qt::Alignment(list->horizontalHeaderItem(c)->textAlignment()) & Qt::AlignHorizontal_Mask;
    QCOMPARE(alignment, columns[c].alignment);
  }
  QVERIFY(list->showGrid());
  QVERIFY(list->verticalHeader()->isHidden());
  QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
  QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
  QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  QVERIFY(!list->horizontalHeader()->sectionsClickable());
  // The selection keeps its colour without the focus.
  QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight),
           list->palette().color(QPalette::Active, QPalette::Highlight));

  // Rows take the alignment of their column, and cannot be edited.
  TempDir dir;
  // Items exist only once a file is open. The sample gives five rows, and the last, row 4, stands
  // for them all in the alignment check.
  w.Open(WriteSampleSbf(dir.path(), SampleCramfs()).path);
  QCOMPARE(list->rowCount(), 5);
  for (int c = 0; c < 4; ++c) {
    QTableWidgetItem* item = list->item(4, c);
    QCOMPARE(Qt::Alignment(item->textAlignment()) & Qt::AlignHorizontal_Mask, columns[c].alignment);
    QVERIFY(!(item->flags() & Qt::ItemIsEditable));
  }
  // A double click is the usual gesture to start editing, and Qt edits a text item in a QLineEdit
  // inside the table. Finding none shows that no editor came up.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0, 0)).center());
  QVERIFY(list->findChildren<QLineEdit*>().isEmpty());
}

void WindowLayoutTest::listAndButtonsUseTahoma13() {
  Window w;
  QList<QWidget*> controls = {
      w.list(), w.button("AddCG"), w.button("RemCG"), w.button("ReplBtn"), w.button("ParseCG"), w.button("PackCG")};
  for (QWidget* control : controls) {
    // pixelSize() is -1 for a font sized in points, so this also fails if the size is set in the
    // wrong unit.
    QCOMPARE(control->font().pixelSize(), 13);
    // This is the family asked for, not the one the system ends up drawing with, so the check
    // holds on a host without Tahoma. value(0) gives an empty string if no family is set, where
    // at(0) would assert.
    QCOMPARE(control->font().families().value(0), QStringLiteral("Tahoma"));
  }
}

void WindowLayoutTest::actionsCarryCaptionsHintsAndShortcuts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("toolTip");
  QTest::addColumn<QString>("statusTip");
  QTest::addColumn<QKeySequence>("shortcut");
  QTest::newRow("FileOpen1") << "FileOpen1"
                             << "&打开"
                             << "Open"
                             << "打开文件" << QKeySequence("Ctrl+O");
  QTest::newRow("FileSave1") << "FileSave1"
                             << "&保存"
                             << "save"
                             << "保存当前文件" << QKeySequence("Ctrl+S");
  // The space before the ampersand is part of the expected caption. The empty key sequence means
  // that the action must have no shortcut.
  QTest::newRow("FileSaveAs1") << "FileSaveAs1"
                               << " &另存为..."
                               << "Save As"
                               << "Save current file with different name" << QKeySequence();
  QTest::newRow("FileExit1") << "FileExit1"
                             << "&退出"
                             << "Exit"
                             << "Exit application" << QKeySequence();
}

void WindowLayoutTest::actionsCarryCaptionsHintsAndShortcuts() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(QString, toolTip);
  QFETCH(QString, statusTip);
  QFETCH(QKeySequence, shortcut);
  Window w;
  // The temporary byte array lives until the end of this statement, long enough for the lookup by
  // name.
  QAction* action = w.action(name.toLatin1().constData());
  QCOMPARE(action->text(), caption);
  QCOMPARE(action->toolTip(), toolTip);
  QCOMPARE(action->statusTip(), statusTip);
  QCOMPARE(action->shortcut(), shortcut);
  // Window-wide, so that the focus may be anywhere in the window.
  QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
  // Qt delivers a shortcut through the widgets its action was added to. With the window among
  // them, the keys do not hinge on a menu or button that holds the action.
  QVERIFY(action->associatedObjects().contains(&w.form()));
}

// Renders an icon to pixels, since QIcon has no equality operator. An icon without a picture gives
// a null image.
static QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

void WindowLayoutTest::actionPicturesComeFromTheImageList() {
  Window w;
  QImage open = Picture(w.action("FileOpen1")->icon());
  QImage save = Picture(w.action("FileSave1")->icon());
  // Checked first because two null images compare equal, and the equalities below would then hold
  // without any picture.
  QVERIFY(!open.isNull());
  QVERIFY(!save.isNull());
  QVERIFY(open != save);
  QCOMPARE(Picture(w.action("FileSaveAs1")->icon()), save);
  QVERIFY(w.action("FileExit1")->icon().isNull());
  QCOMPARE(Picture(w.toolButton("ToolButton1")->icon()), open);
  QCOMPARE(Picture(w.toolButton("ToolButton2")->icon()), save);
}

void WindowLayoutTest::menuAndToolBarShowTheActions() {
  Window w;
  QList<QAction*> menus = w.form().menuBar()->actions();
  QCOMPARE(menus.size(), 1);
  QMenu* file = menus.at(0)->menu();
  QCOMPARE(file->objectName(), QStringLiteral("File1"));
  QCOMPARE(file->title(), QStringLiteral("&文件"));
  QCOMPARE(file->menuAction()->statusTip(), QStringLiteral("File related commands"));
  // With no file opened before, the menu holds what the form gives it; a hidden
  // separator waits for the files opened last.
  QList<QAction*> items;
  // Only visible entries are collected, which leaves out the hidden separator but keeps the one
  // before the exit entry.
  for (QAction* item : file->actions())
    if (item->isVisible()) items.append(item);
  // Two commands, a separator and the exit entry. FileSave1 is not among them: it is reached
  // through its tool button and Ctrl+S.
  QCOMPARE(items.size(), 4);
  QCOMPARE(items[0], w.action("FileOpen1"));
  QCOMPARE(items[1], w.action("FileSaveAs1"));
  QVERIFY(items[2]->isSeparator());
  QCOMPARE(items[3], w.action("FileExit1"));

  // The button and the menu share one action object, so both run the same command and show the
  // same hints.
  QCOMPARE(w.toolButton("ToolButton1")->defaultAction(), w.action("FileOpen1"));
  QCOMPARE(w.toolButton("ToolButton2")->defaultAction(), w.action("FileSave1"));
  QCOMPARE(w.toolButton("ToolButton1")->toolTip(), QStringLiteral("Open"));
  QCOMPARE(w.toolButton("ToolButton2")->toolTip(), QStringLiteral("save"));
  QVERIFY(!w.toolBar()->isMovable());
  QCOMPARE(w.toolButton("ToolButton1")->iconSize(), QSize(16, 16));
}

void WindowLayoutTest::statusBarShowsTheLongHintUnderThePointer() {
  Window w;
  QStatusBar* status = w.statusBar();
  QCOMPARE(status->currentMessage(), QStringLiteral("保存所有数据"));
  struct Step {
    QWidget* widget;
    QEvent::Type type;
    QString expected;
  } steps[] = {
      {w.toolButton("ToolButton1"), QEvent::Enter, "打开文件"},
      {w.toolButton("ToolButton1"), QEvent::Leave, ""},
      {w.toolButton("ToolButton2"), QEvent::Enter, "保存当前文件"},
      {w.toolButton("ToolButton2"), QEvent::Leave, ""},
  };
  // The steps run in order on one window. After a Leave the bar is empty, not back at the text it
  // started with; no command has run here whose report could return.
  for (const Step& step : steps) {
    if (step.type == QEvent::Enter) {
      // sendEvent handles the event before it returns and does not take ownership, so an event on
      // the stack is fine and the message can be read straight after.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(step.widget, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(step.widget, &leave);
    }
    QCOMPARE(status->currentMessage(), step.expected);
  }
  // A menu entry under the pointer sends its long hint through the menu bar.
  w.action("FileSaveAs1")->showStatusText(w.form().menuBar());
  QCOMPARE(status->currentMessage(), QStringLiteral("Save current file with different name"));
}

void WindowLayoutTest::tabOrderFollowsTheForm() {
  Window w;
  w.form().activateWindow();
  // Without an active window focusWidget() is null, and the key clicks below would have no target.
  QVERIFY(QTest::qWaitForWindowActive(&w.form()));
  // The tool bar and the progress bar take no focus; the rest follow in the form's order.
  QList<QWidget*> order = {w.button("AddCG"), w.button("RemCG"),   w.button("ParseCG"), w.button("PackCG"),
                           w.list(),          w.button("ReplBtn"), w.button("AddCG")};
  order.first()->setFocus();
  QCOMPARE(QApplication::focusWidget(), order.first());
  // Each Tab goes to whatever has the focus now, so the walk follows the window's real chain, and
  // the first wrong stop fails the test.
  for (int i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[i]);
  }
}

void WindowLayoutTest::controlsFollowTheWindowWhenResized_data() {
  QTest::addColumn<QSize>("client");  // the client area below the menu bar, status bar included
  QTest::addColumn<QRect>("list");
  QTest::addColumn<int>("buttonsLeft");
  QTest::addColumn<QRect>("bar");
  // The list grows with the window, the buttons keep to its right edge, the bar to its
  // bottom; at the opening size everything keeps its opening place, and the window is
  // never made smaller than that.
  QTest::newRow("opening size") << QSize(516, 272) << QRect(16, 40, 404, 153) << 432 << QRect(16, 232, 489, 17);
  // 700 - 516 = 184 more in width: list 404 + 184 = 588, buttons 432 + 184 = 616, bar 489 + 184 =
  // 673. 400 - 272 = 128 more in height: list 153 + 128 = 281, bar top 232 + 128 = 360.
  QTest::newRow("wider and taller") << QSize(700, 400) << QRect(16, 40, 588, 281) << 616 << QRect(16, 360, 673, 17);
  QTest::newRow("wider only") << QSize(600, 272) << QRect(16, 40, 488, 153) << 516 << QRect(16, 232, 573, 17);
  // Below the minimum, so the expected places equal those of the opening size.
  QTest::newRow("smaller") << QSize(400, 200) << QRect(16, 40, 404, 153) << 432 << QRect(16, 232, 489, 17);
}

void WindowLayoutTest::controlsFollowTheWindowWhenResized() {
  QFETCH(QSize, client);
  QFETCH(QRect, list);
  QFETCH(int, buttonsLeft);
  QFETCH(QRect, bar);
  Window w;
  // Back and forth, so that a control placed from where it was, not from the opening, fails.
  for (QSize size : {QSize(800, 500), client}) {
    // resize() takes the whole window's height, while the table gives the client area, so the menu
    // bar is added.
    w.form().resize(size.width(), w.form().menuBar()->height() + size.height());
    // The layout may follow only once events are processed, so this waits for the tool bar to span
    // the window before anything is measured. The maximum with 516 covers the row that asks for
    // less than the minimum.
    QTRY_COMPARE(w.toolBar()->width(), std::max(size.width(), 516));
  }
  QCOMPARE(w.statusBar()->width(), std::max(client.width(), 516));
  QCOMPARE(w.form().height(), w.form().menuBar()->height() + std::max(client.height(), 272));
  QCOMPARE(w.list()->geometry(), list);
  QCOMPARE(w.bar()->geometry(), bar);
  struct Button {
    const char* name;
    int top, width;
  } buttons[] = {{"AddCG", 48, 73}, {"RemCG", 80, 73}, {"ReplBtn", 112, 73}, {"ParseCG", 168, 75}, {"PackCG", 200, 75}};
  // Only the left edge moves: tops, widths and heights are the opening ones whatever the window's
  // size.
  for (const Button& b : buttons) QCOMPARE(w.button(b.name)->geometry(), QRect(buttonsLeft, b.top, b.width, 25));
}

QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
