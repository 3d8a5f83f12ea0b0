#include "mainwindow/user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace corvane::mainwindow {
namespace {

// The window's caption without the mark of unsaved edits.
QString Caption(QWidget* parent) {
  return parent ? parent->window()->windowTitle().remove(QStringLiteral("[*]")) : QString();
}

std::optional<QString> AskPath(QWidget* parent, const QString& title, const QString& filter,
                               QFileDialog::AcceptMode mode, QString& lastFolder) {
  QFileDialog dialog(parent, title, lastFolder, filter);
  dialog.setAcceptMode(mode);
  // A name that does not exist yet is accepted for opening too: the command then
  // reports "File not found" like any other failed open.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The platform's own dialogs insist on existing files or confirm replacements.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  lastFolder = dialog.directory().absolutePath();
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> QtUserDialogs::OpenPath(QWidget* parent, const QString& title, const QString& filter) {
  return AskPath(parent, title, filter, QFileDialog::AcceptOpen, lastFolder_);
}

std::optional<QString> QtUserDialogs::SavePath(QWidget* parent, const QString& title, const QString& filter) {
  return AskPath(parent, title, filter, QFileDialog::AcceptSave, lastFolder_);
}

std::optional<QString> QtUserDialogs::FolderPath(QWidget* parent, const QString& title, const QString& start) {
  const QString folder = QFileDialog::getExistingDirectory(
      parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void QtUserDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, Caption(parent), text, QMessageBox::Ok, parent);
  box.exec();
}

void QtUserDialogs::ShowWarning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

EditsAnswer QtUserDialogs::AskToSaveEdits(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Caption(parent), text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
    case QMessageBox::Save: return EditsAnswer::Save;
    case QMessageBox::Discard: return EditsAnswer::Discard;
    default: return EditsAnswer::Cancel;
  }
}

}  // namespace corvane::mainwindow
