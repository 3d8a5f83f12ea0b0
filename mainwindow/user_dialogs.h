#pragma once
// Everything the window asks of the user or tells the user goes through here, so
// that the window tests can answer the dialogs themselves.

#include <QString>
#include <optional>

class QWidget;

namespace corvane::mainwindow {

// The answers to "save the edits before closing?".
enum class EditsAnswer { Save, Discard, Cancel };

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // The path chosen or typed, or nothing when the user cancels. The file need not exist.
  virtual std::optional<QString> OpenPath(QWidget* parent, const QString& title, const QString& filter) = 0;
  // The path exactly as chosen or typed: no extension added, no question about replacing.
  virtual std::optional<QString> SavePath(QWidget* parent, const QString& title, const QString& filter) = 0;
  // An existing folder chosen, starting in `start`, or nothing when the user cancels.
  virtual std::optional<QString> FolderPath(QWidget* parent, const QString& title, const QString& start) = 0;
  // A failed command: the error's text with an OK button.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A warning that does not stop the command: title, text, OK only, no icon.
  virtual void ShowWarning(QWidget* parent, const QString& title, const QString& text) = 0;
  // The window is about to close with edits not yet saved: text says which.
  virtual EditsAnswer AskToSaveEdits(QWidget* parent, const QString& text) = 0;
};

// The real ones: QFileDialog and QMessageBox.
class QtUserDialogs : public UserDialogs {
 public:
  std::optional<QString> OpenPath(QWidget* parent, const QString& title, const QString& filter) override;
  std::optional<QString> SavePath(QWidget* parent, const QString& title, const QString& filter) override;
  std::optional<QString> FolderPath(QWidget* parent, const QString& title, const QString& start) override;
  void ShowError(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& title, const QString& text) override;
  EditsAnswer AskToSaveEdits(QWidget* parent, const QString& text) override;

 private:
  // Both dialogs start where the last one was left, as one shared dialog would.
  QString lastFolder_;
};

}  // namespace corvane::mainwindow
