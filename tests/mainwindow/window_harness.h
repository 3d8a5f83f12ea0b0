#pragma once
// What the window tests share: dialogs answered by the test, a recorder for the
// progress bar, the window with its controls looked up by name, and SBF fixtures.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mainwindow/sdi_app_form.h"
#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"
#include "sbf_fixture.h"
#include "support/host.h"
#include "support/temp_dir.h"

class QAction;
class QProgressBar;
class QPushButton;
class QSettings;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QToolButton;
class QUrl;

// Ends a window test as skipped on Windows, saying why (the reasons of support/host.h).
#ifdef _WIN32
#define CORVANE_WINDOW_LINUX_ONLY(reason) QSKIP(qPrintable(QStringLiteral("Linux only: ") + QString::fromUtf8(reason)))
#else
#define CORVANE_WINDOW_LINUX_ONLY(reason) static_cast<void>(0)
#endif

namespace corvane::test {

struct DialogCall {
  QString kind;  // "open", "save" or "folder"
  QString title;
  QString filter;
  QString start;  // the folder the dialog starts in; empty: where the last one was left
};

struct DetailsBox {
  QString title;
  QString text;
  QString details;
};

// Answers file dialogs from a queue (an empty queue cancels) and records every box.
class FakeDialogs : public mainwindow::UserDialogs {
 public:
  std::optional<QString> OpenPath(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& start) override;
  std::optional<QString> SavePath(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& start) override;
  // Answered from the same queue; recorded with the kind "folder" and the start as its filter.
  std::optional<QString> FolderPath(QWidget* parent, const QString& title, const QString& start) override;
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& title, const QString& text) override;
  void ShowDetails(QWidget* parent, const QString& title, const QString& text, const QString& details) override;
  mainwindow::EditsAnswer AskToSaveEdits(QWidget* parent, const QString& text) override;
  // Answered from `choices`; an empty queue goes back, as Escape does.
  std::optional<int> Ask(QWidget* parent, const mainwindow::Question& question) override;

  std::deque<std::optional<QString>> answers;
  // Answers to "save the edits before closing/opening?"; an empty queue cancels.
  std::deque<mainwindow::EditsAnswer> editsAnswers;
  // Answers to the commands' questions: the index of a choice, or none to go back.
  std::deque<std::optional<int>> choices;
  // Runs while a file dialog is up, as a user could act on the window meanwhile.
  std::function<void()> whileOpen;
  // Runs while a warning box is up.
  std::function<void()> whileWarning;

  std::vector<DialogCall> asked;
  std::vector<QString> errors;
  std::vector<std::pair<QString, QString>> warnings;
  std::vector<QString> questions;
  std::vector<mainwindow::Question> asks;
  std::vector<DetailsBox> details;

 private:
  std::optional<QString> Answer(const QString& kind, const QString& title, const QString& filter, const QString& start);
};

// What the user sees of the bar: "show@<position>", each later position, "hide".
class ProgressRecorder : public QObject {
 public:
  explicit ProgressRecorder(QProgressBar* bar);
  bool eventFilter(QObject* watched, QEvent* event) override;
  QStringList timeline;

 private:
  QProgressBar* bar_;
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Read by a command's worker too.
  std::atomic<int> count{0};
  // Runs on every paint.
  std::function<void()> onPaint;
};

struct DropResult {
  bool acceptedWhileDragged = false;
  bool acceptedOnDrop = false;
};

// The window over its own table and fake dialogs, shown on the offscreen screen. Its
// settings live in a file of their own: settingsFile, or one in a scratch folder.
class Window {
 public:
  explicit Window(std::optional<std::filesystem::path> settingsFile = std::nullopt);
  ~Window();

  mainwindow::TSDIAppForm& form() { return *form_; }
  QTableWidget* list() const;
  QPushButton* button(const char* name) const;
  QAction* action(const char* name) const;
  QProgressBar* bar() const;
  QStatusBar* statusBar() const;
  QToolBar* toolBar() const;
  QToolButton* toolButton(const char* name) const;

  // Selects a row the way a user does: a click into it.
  void ClickRow(int row);
  void Click(const char* buttonName);
  // Opens path through the open command.
  void Open(const std::filesystem::path& path);
  // Opens the SBF file and extracts the row's image (解析 CG), as a user does.
  void OpenAndExtract(const std::filesystem::path& sbf, int row = 4);
  // Saves through Ctrl+S's command into path, answering the questions on the way with
  // choices (one per question asked).
  void Save(const std::filesystem::path& path, std::initializer_list<std::optional<int>> choices = {});
  // Drags urls over the middle of the list and drops them there, as the window system
  // delivers it: to the window, which hands it to the control under the pointer or the
  // first one up the line that takes drops.
  DropResult DropOnList(const QList<QUrl>& urls);
  // The title as the window system shows it ("[*]" as "*" or nothing).
  QString ShownTitle() const;

  // The texts of every list row, and of every table row as RowTexts gives them.
  std::vector<QStringList> ListTexts() const;
  std::vector<QStringList> TableTexts(sbf::CaptionBy by) const;
  int SelectedRowCount() const;

  sbf::CodeGroupTable table;
  FakeDialogs dialogs;
  std::unique_ptr<ProgressRecorder> progress;

 private:
  TempDir settingsFolder_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<mainwindow::TSDIAppForm> form_;
};

// Holds a command's work on its thread at the first report that `at` accepts (-1 when
// the work begins, then its percentages), so that a test acts while the work is provably
// under way: act runs on the window's thread while the work waits; with untilReleased,
// the work then waits on until Release() (or for a minute at the most, so that a window
// that never lets it go fails the test instead of hanging it).
class WorkHold {
 public:
  WorkHold(Window& window, std::function<bool(int)> at, std::function<void()> act, bool untilReleased = false);
  ~WorkHold();
  WorkHold(const WorkHold&) = delete;
  WorkHold& operator=(const WorkHold&) = delete;

  void Release();
  bool Held() const { return held_; }
  // The work went on because of Release(), not because the minute had passed.
  bool Released() const { return released_; }

 private:
  Window& window_;
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
  std::mutex mutex_;
  std::condition_variable releaseAsked_;
  bool releasing_ = false;
};

QString Q(const std::filesystem::path& path);
// The text with the host's separator (a backslash on Windows) for each "/": for a message
// whose only "/" stand between the names of a path.
QString HostSeparators(const QString& text);

// The bytes of a text.

// A code-group image named the way add expects, holding size bytes.
std::filesystem::path WriteImage(const std::filesystem::path& folder, const std::string& name, std::size_t size,
                                 std::uint8_t seed = 7);

// Every field of every table row, to compare a table before and after.
using TableRow = std::tuple<int, int, int, int, int, int, std::filesystem::path>;
std::vector<TableRow> TableSnapshot(const sbf::CodeGroupTable& table);

// A split-ready SBF file: RDL1, code groups 0 and 1 sharing a block, an entry with
// both numbers set (code group 7, RDL 3), and code group 34 holding cramfsImage.
struct SampleSbf {
  std::filesystem::path path;
  // The list right after opening it, captions by RDLNumber.
  std::vector<QStringList> rows;
};
SampleSbf WriteSampleSbf(const std::filesystem::path& folder, const Bytes& cramfsImage);

// An SBF file of the given rows, code group 34's image cramfsImage, every other one a
// pattern of its size: a phone's firmware for the demos' screenshots.
void WriteFirmwareSbf(const std::filesystem::path& path, const std::vector<DescriptorFields>& descriptors,
                      const Bytes& cramfsImage);

// A small CRAMFS image: a file "hello" holding "hi", and "etc/conf".
Bytes SampleCramfs();

// A root file system with what extraction cannot keep on disk: a set-id program
// bin/busybox (60000 bytes, 04755), a link bin/ls to it, a character device dev/console
// (5, 1; 0600), and etc (0750) with etc/motd holding "welcome\n".
Bytes FirmwareCramfs();

}  // namespace corvane::test
