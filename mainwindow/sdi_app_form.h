#pragma once
// corvane's one window: a list that mirrors the code-group table, and seven commands
// that each collect a path or a row, call one operation and redraw. The operations
// run off the window's thread, one at a time; meanwhile the window paints and shows
// their progress, but takes no input.

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <functional>

#include "mainwindow/background_work.h"
#include "platform/io_error.h"
#include "sbf/code_group_table.h"

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace corvane::mainwindow {

class UserDialogs;

class TSDIAppForm : public QMainWindow {
  Q_OBJECT

 public:
  // The table and the dialogs belong to the caller and must outlive the window.
  TSDIAppForm(sbf::CodeGroupTable& table, UserDialogs& dialogs, QWidget* parent = nullptr);

  bool CommandRunning() const noexcept { return work_.Running(); }
  // Called on the worker's thread with -1 when a command's work begins, then with every
  // progress report before the window hears of it: lets a test act while the work is
  // provably under way.
  void SetWorkProbe(std::function<void(int)> probe) { work_.SetProbe(std::move(probe)); }

 public slots:
  void FileOpen1Execute();
  void FileSave1Execute();
  void FileExit1Execute();
  void AddCGClick();
  void RemCGClick();
  void ReplBtnClick();
  void ParseCGClick();
  // The open command without its dialog: for a file named on the command line.
  void OpenSbf(const QString& path);

 protected:
  // Closing while a command runs waits for its end: a save is never left half done.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenu();
  void CreateToolBar(QWidget* client);
  void CreateListView(QWidget* client);
  void CreateButtons(QWidget* client);
  void SetTabOrder();

  void RefreshList(sbf::CaptionBy captionBy);
  void OpenDialogClose();
  void ShowProgressAt(int percent);
  void SetProgress(int percent);
  void HideProgress();
  int SelectedRow() const;

  // How a failed command's box words an I/O error: &IoError::text gives the fixed text
  // alone ("File not found"), &IoError::Describe adds the file and the cause.
  using IoErrorWords = std::string (platform::IoError::*)() const;
  // Runs one command; an error it throws ends it with one message box.
  template <typename Command>
  void RunCommand(Command&& command, IoErrorWords ioErrorWords = &platform::IoError::text);
  // Runs an operation off this thread while the window takes no input.
  void InBackground(const std::function<void()>& operation);
  // A warning of an operation running in the background, as a box shown by the window's
  // thread; the operation waits until the user has answered it.
  void WarnFromBackground(const std::string& title, const std::string& text);

  sbf::CodeGroupTable& table_;
  UserDialogs& dialogs_;
  BackgroundWork work_;
  bool closeWhenDone_ = false;

  QList<QIcon> ImageList1;
  QAction* FileOpen1 = nullptr;
  QAction* FileSave1 = nullptr;
  QAction* FileSaveAs1 = nullptr;
  QAction* FileExit1 = nullptr;
  QMenu* File1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QToolButton* ToolButton2 = nullptr;
  QTableWidget* ListView1 = nullptr;
  QPushButton* AddCG = nullptr;
  QPushButton* RemCG = nullptr;
  QPushButton* ReplBtn = nullptr;
  QPushButton* ParseCG = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar = nullptr;
};

}  // namespace corvane::mainwindow
