#include "mainwindow/user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "mainwindow/fitted_text.h"

namespace corvane::mainwindow {
namespace {

// A box grows no wider than this for a long word: a path wider is cut in the middle.
constexpr int kBoxTextWidth = 480;

// The window's caption without the mark of unsaved edits.
QString Caption(QWidget* parent) {
  return parent ? parent->window()->windowTitle().remove(QStringLiteral("[*]")) : QString();
}

// Puts the text into the box as plain text (a name holding "<b>" is shown as it is),
// long paths cut in the middle; the whole text is then the box's tool tip.
void SetText(QMessageBox& box, const QString& text) {
  box.setTextFormat(Qt::PlainText);
  const QString fitted = FitWords(text, box.fontMetrics(), kBoxTextWidth);
  box.setText(fitted);
  if (fitted != text) box.setToolTip(text);
}

std::optional<QString> AskPath(QWidget* parent, const QString& title, const QString& filter, const QString& start,
                               QFileDialog::AcceptMode mode, QString& lastFolder) {
  QFileDialog dialog(parent, title, start.isEmpty() ? lastFolder : start, filter);
  dialog.setAcceptMode(mode);
  // A name that does not exist yet is accepted for opening too: the command then
  // reports "File not found" like any other failed open.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The platform's own dialogs insist on existing files or confirm replacements; the
  // save command asks that itself, for names typed as well as picked.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  lastFolder = dialog.directory().absolutePath();
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> QtUserDialogs::OpenPath(QWidget* parent, const QString& title, const QString& filter,
                                               const QString& start) {
  return AskPath(parent, title, filter, start, QFileDialog::AcceptOpen, lastFolder_);
}

std::optional<QString> QtUserDialogs::SavePath(QWidget* parent, const QString& title, const QString& filter,
                                               const QString& start) {
  return AskPath(parent, title, filter, start, QFileDialog::AcceptSave, lastFolder_);
}

std::optional<QString> QtUserDialogs::FolderPath(QWidget* parent, const QString& title, const QString& start) {
  const QString folder = QFileDialog::getExistingDirectory(
      parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void QtUserDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, Caption(parent), QString(), QMessageBox::Ok, parent);
  SetText(box, text);
  box.exec();
}

void QtUserDialogs::ShowWarning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, QString(), QMessageBox::Ok, parent);
  SetText(box, text);
  box.exec();
}

void QtUserDialogs::ShowDetails(QWidget* parent, const QString& title, const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Information, title, QString(), QMessageBox::Ok, parent);
  SetText(box, text);
  box.setDetailedText(details);
  box.exec();
}

EditsAnswer QtUserDialogs::AskToSaveEdits(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Caption(parent), QString(),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  SetText(box, text);
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
    case QMessageBox::Save: return EditsAnswer::Save;
    case QMessageBox::Discard: return EditsAnswer::Discard;
    default: return EditsAnswer::Cancel;
  }
}

std::optional<int> QtUserDialogs::Ask(QWidget* parent, const Question& question) {
  QMessageBox box(QMessageBox::Question, Caption(parent), QString(), QMessageBox::NoButton, parent);
  SetText(box, question.text);
  if (!question.details.isEmpty()) box.setDetailedText(question.details);
  std::vector<QPushButton*> choices;
  for (const QString& choice : question.choices) choices.push_back(box.addButton(choice, QMessageBox::AcceptRole));
  QPushButton* cancel = box.addButton(question.cancel, QMessageBox::RejectRole);
  box.setEscapeButton(cancel);
  box.setDefaultButton(question.cancelIsDefault || choices.empty() ? cancel : choices.front());
  box.exec();
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (box.clickedButton() == choices[i]) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace corvane::mainwindow
