#pragma once
// corvane's one window: a list that mirrors the code-group table, and the commands
// that each collect a path or a row, call one operation and redraw. The operations
// run off the window's thread, one at a time; meanwhile the window paints and shows
// their progress, but takes no input. The status bar says what the last command did,
// the title which file is open and whether the table holds edits not yet saved.
//
// The form holds the controls and their handlers; what a command decides lives in units
// beside it, which the handlers call: the list and its columns (code_group_list.h), the
// places of the controls (control_placement.h), the questions before a save
// (unpacked_trees.h, row_notes.h, save_target.h), what a pack changed (tree_changes.h),
// removals that can be undone (removed_rows.h). The controls are made in
// sdi_app_form_layout.cpp, the commands run in sdi_app_form_commands.cpp.

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "mainwindow/background_work.h"
#include "mainwindow/command_outcomes.h"
#include "mainwindow/control_placement.h"
#include "mainwindow/removed_rows.h"
#include "mainwindow/unpacked_trees.h"
#include "platform/io_error.h"
#include "sbf/code_group_table.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace corvane::mainwindow {

class CodeGroupList;
class RecentFiles;
class UserDialogs;

class TSDIAppForm : public QMainWindow {
  Q_OBJECT

 public:
  // The table, the dialogs and the settings (which keep the files opened last) belong to
  // the caller and must outlive the window.
  TSDIAppForm(sbf::CodeGroupTable& table, UserDialogs& dialogs, QSettings& settings, QWidget* parent = nullptr);
  ~TSDIAppForm() override;

  bool CommandRunning() const noexcept { return work_.Running(); }
  // Called on the worker's thread with -1 when a command's work begins, then with every
  // progress report before the window hears of it, and with
  // BackgroundWork::kWaitsForWindow when the work stops until a box it asked for is
  // answered: lets a test act while the work is provably under way, or waiting.
  void SetWorkProbe(std::function<void(int)> probe) { work_.SetProbe(std::move(probe)); }

 public slots:
  void FileOpen1Execute();
  void FileSave1Execute();
  void FileExit1Execute();
  void AddCGClick();
  void RemCGClick();
  void ReplBtnClick();
  void ParseCGClick();
  void PackCGClick();
  // Ctrl+Z: puts back the row removed last.
  void UndoRemoveExecute();
  // The open command without its dialog: for a file named on the command line, dropped
  // on the window or picked from the files opened last.
  void OpenSbf(const QString& path);
  // The add command without its dialog: for an image dropped on the window.
  void AddSmg(const QString& path);

 protected:
  // Closing while a command runs waits for its end: a save is never left half done.
  // Closing with edits not yet saved, or trees not packed, asks first.
  void closeEvent(QCloseEvent* event) override;
  // A hint that leaves the status bar empty brings back what the last command did.
  bool event(QEvent* event) override;
  // The client area's size: the list and the buttons follow it; the status bar's: its
  // outcome line is fitted again.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // sdi_app_form_layout.cpp: the controls.
  void CreateActions();
  void CreateMenu();
  void CreateToolBar(QWidget* client);
  void CreateListView(QWidget* client);
  void CreateButtons(QWidget* client);
  void CreateListPopup();
  void CreateProgressBar(QWidget* client);
  void CreateStatusBar();
  void SetTabOrder();
  void UpdateRecentMenu();

  // The file the table was opened from or last saved to, or none; and whether the
  // table has changed since.
  void SetDocument(std::optional<std::filesystem::path> file, bool edited);
  void SetEdited();
  void UpdateTitle();
  // The folder paths in messages are given from: the open SBF file's; none when no file
  // is open (every path whole).
  std::filesystem::path Base() const;
  // Shows what a command did; it stays until the next command's outcome. text gives the
  // line with paths from the folder given (none: whole paths).
  using OutcomeText = std::function<OutcomeLine(const std::filesystem::path& base)>;
  void ShowOutcome(const OutcomeText& text);
  // Shows the last outcome again, fitted to the status bar's width.
  void RedrawOutcome();
  // A command that needs a selected row, given none, says so; the row otherwise.
  std::optional<int> RowFor(const QString& command);

  // sdi_app_form_commands.cpp: what the commands do beyond their handlers.
  void SaveSbf(const std::filesystem::path& file);
  // Asks what becomes of unsaved edits before the window does `before` ("closing");
  // false when the user keeps them and the window should not go on.
  bool SettleEdits(const QString& before);
  // Before a save, a close or an open: asks about every tree that packing would change,
  // and packs those the user wants packed; goOn names the button that leaves the tree out
  // ("Save without it"). False when the user goes back, or a pack asked for failed.
  bool SettleUnpackedTrees(const QString& goOn);
  // Before a save: asks whether rows whose load addresses collide are to be saved so.
  bool SettleCollisions();
  // The table is closed: the images of removed rows go.
  void CloseTable();
  // 打包 CG on a row; false when it failed (its error has been shown).
  bool PackRow(int index);
  void AddImage(const std::filesystem::path& file);

  // Rebuilds the list from the table and selects `selected` (-1: none).
  void RefreshList(sbf::CaptionBy captionBy, int selected = -1);
  // The table changed: the removals so far can no longer be undone, and the title shows it.
  void TableEdited();
  void OpenDialogClose();
  // Shows the bar at percent, saying what runs ("Saving out.sbf").
  void ShowProgressAt(int percent, const QString& what);
  void SetProgress(int percent);
  void HideProgress();

  // How a failed command's box words an I/O error: &IoError::Describe gives the fixed
  // text, then the file and the cause ("File access denied: /home/me/fw/SMG");
  // &IoError::text the fixed text alone ("File not found").
  using IoErrorWords = std::string (platform::IoError::*)() const;
  // Runs one command; an error it throws ends it with one message box, and no progress
  // bar stays behind. False when it failed.
  template <typename Command>
  bool RunCommand(Command&& command, IoErrorWords ioErrorWords = &platform::IoError::Describe);
  // Runs an operation off this thread while the window takes no input.
  void InBackground(const std::function<void()>& operation);
  // A warning of an operation running in the background, as a box shown by the window's
  // thread; the operation waits until the user has answered it.
  void WarnFromBackground(const std::string& title, const std::string& text);
  // For 解析 CG, 打包 CG and the comparison of trees: the bar shows with the work's first
  // report, saying what runs.
  std::function<void(int)> ProgressShownAtFirstValue(const QString& what);
  std::function<void(const std::string&, const std::string&)> WarningsAsBoxes();
  // 替换 and 打包 CG put an image into a row the same way; runs off the window's thread.
  void PutImageIntoRow(std::ptrdiff_t index, const std::filesystem::path& file);
  // Where 解析 CG and 打包 CG work for an image: beside it (an empty path) when its folder
  // can be written, else the folder kept for it, else one the user chooses now; none when
  // the user cancels. A folder chosen is kept for the image once a command has worked in
  // it, so that a wrong choice (no tree there to pack) is asked again.
  std::optional<std::filesystem::path> WorkFolderFor(const std::filesystem::path& image);
  void KeepWorkFolder(const std::filesystem::path& image, const std::filesystem::path& folder);

  sbf::CodeGroupTable& table_;
  UserDialogs& dialogs_;
  BackgroundWork work_;
  std::unique_ptr<RecentFiles> recent_;
  // Images in folders that cannot be written, and the folders chosen to work in for them.
  std::map<std::filesystem::path, std::filesystem::path> workFolders_;
  ControlPlacement placement_;
  bool closeWhenDone_ = false;
  std::optional<std::filesystem::path> document_;
  bool edited_ = false;
  RemovedRows removed_;
  LeftOutTrees leftOut_;
  // Set while a close or an open settles the table: its trees were asked about already.
  bool treesSettled_ = false;
  OutcomeLine lastOutcome_;
  // How the list names rows with both numbers since its last rebuild.
  sbf::CaptionBy captionBy_ = sbf::CaptionBy::RDLNumber;
  // The outcome as the status bar shows it, fitted to its width.
  QString shownOutcome_;

  QList<QIcon> ImageList1;
  QAction* FileOpen1 = nullptr;
  QAction* FileSave1 = nullptr;
  QAction* FileSaveAs1 = nullptr;
  QAction* FileExit1 = nullptr;
  QAction* UndoRemove1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* N1 = nullptr;
  // The files opened last, between N1 and the separator N2 in front of FileExit1.
  QList<QAction*> RecentItems;
  QAction* N2 = nullptr;
  // The list's context menu on a row; RemItem's Delete works in the list.
  QMenu* ListPopup = nullptr;
  QAction* ParseCGItem = nullptr;
  QAction* PackCGItem = nullptr;
  QAction* ReplItem = nullptr;
  QAction* RemItem = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QToolButton* ToolButton2 = nullptr;
  CodeGroupList* List = nullptr;
  QPushButton* AddCG = nullptr;
  QPushButton* RemCG = nullptr;
  QPushButton* ReplBtn = nullptr;
  QPushButton* ParseCG = nullptr;
  QPushButton* PackCG = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar = nullptr;
};

}  // namespace corvane::mainwindow
