#pragma once
// Everything the window asks of the user or tells the user goes through here, so
// that the window tests can answer the dialogs themselves.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace corvane::mainwindow {

// The answers to "save the edits before closing?".
enum class EditsAnswer { Save, Discard, Cancel };

// A question that a command asks before it goes on.
struct Question {
  QString text;
  // The buttons that go on, in order; the answer is the index of the one taken.
  QStringList choices;
  // The button that goes back, as Escape and closing the box do.
  QString cancel = QStringLiteral("Cancel");
  // Whether Enter takes the cancel button rather than the first choice: for a question
  // whose first choice loses something.
  bool cancelIsDefault = false;
  // More lines, behind the box's details button; empty for none.
  QString details;
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // The path chosen or typed, or nothing when the user cancels. The file need not exist.
  // The dialog starts in `start`, or where the last one was left when start is empty.
  virtual std::optional<QString> OpenPath(QWidget* parent, const QString& title, const QString& filter,
                                          const QString& start) = 0;
  // The path exactly as chosen or typed: no extension added, no question about replacing
  // (the command asks that itself, so that a name typed is asked about too).
  virtual std::optional<QString> SavePath(QWidget* parent, const QString& title, const QString& filter,
                                          const QString& start) = 0;
  // An existing folder chosen, starting in `start`, or nothing when the user cancels.
  virtual std::optional<QString> FolderPath(QWidget* parent, const QString& title, const QString& start) = 0;
  // A failed command: the error's text with an OK button.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A warning that does not stop the command: title, text, OK only, no icon.
  virtual void ShowWarning(QWidget* parent, const QString& title, const QString& text) = 0;
  // What a command did, in more lines than the status bar holds: title, text, OK only;
  // details (may be empty) behind the box's details button.
  virtual void ShowDetails(QWidget* parent, const QString& title, const QString& text, const QString& details) = 0;
  // The window is about to close with edits not yet saved: text says which.
  virtual EditsAnswer AskToSaveEdits(QWidget* parent, const QString& text) = 0;
  // The index of the choice taken, or nothing when the user goes back.
  virtual std::optional<int> Ask(QWidget* parent, const Question& question) = 0;
};

// The real ones: QFileDialog and QMessageBox.
class QtUserDialogs : public UserDialogs {
 public:
  std::optional<QString> OpenPath(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& start) override;
  std::optional<QString> SavePath(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& start) override;
  std::optional<QString> FolderPath(QWidget* parent, const QString& title, const QString& start) override;
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& title, const QString& text) override;
  void ShowDetails(QWidget* parent, const QString& title, const QString& text, const QString& details) override;
  EditsAnswer AskToSaveEdits(QWidget* parent, const QString& text) override;
  std::optional<int> Ask(QWidget* parent, const Question& question) override;

 private:
  // Where the last file dialog was left, for one that is given no start.
  QString lastFolder_;
};

}  // namespace corvane::mainwindow
