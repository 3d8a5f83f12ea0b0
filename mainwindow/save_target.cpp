/*
 * Picks the folders that file dialogs start in and decides whether a save must ask before it
 * replaces a file. It only looks at the file system and writes nothing; the error-code overloads
 * turn a failed lookup into a fallback answer instead of an exception.
 */
#include "mainwindow/save_target.h"

#include <system_error>

#include "mainwindow/command_outcomes.h"
#include "mainwindow/form_paths.h"

namespace corvane::mainwindow {
QString SbfDialogStart(const std::optional<std::filesystem::path>& openFile) {
  return openFile ? ToQString(Absolute(*openFile).parent_path()) : QString();
}

QString ImageDialogStart(const sbf::CodeGroupTable& table, const std::optional<std::filesystem::path>& openFile) {
  std::error_code ec;
  // The working folder may be named without existing on disk; the dialog then starts beside the
  // SBF file.
  if (openFile && !table.WorkingFolder.empty() && std::filesystem::is_directory(table.WorkingFolder, ec))
    return ToQString(Absolute(table.WorkingFolder));
  return SbfDialogStart(openFile);
}

std::optional<Question> ReplaceQuestion(const std::filesystem::path& target,
                                        const std::optional<std::filesystem::path>& openFile,
                                        const std::filesystem::path& base) {
  std::error_code ec;
  // The link itself is examined, not its target, or the symlink test below could never hold.
  const std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status) ||
      std::filesystem::is_symlink(status))
    return std::nullopt;
  Question question;
  const QString name = PathText(target, base);
  // Compares the files themselves, so another spelling of the open file's path still gets the
  // stronger warning. If the comparison fails, the plain question is asked.
  if (openFile && std::filesystem::equivalent(target, *openFile, ec))
    question.text = QStringLiteral(
                        "%1 is the SBF file that is open, the firmware these code groups came from. "
                        "Saving over it replaces that original, and it cannot be had back. Replace it?")
                        .arg(name);
  else
    question.text = QStringLiteral("%1 exists already. Replace it?").arg(name);
  question.choices = {QStringLiteral("Yes")};
  question.cancel = QStringLiteral("No");
  question.cancelIsDefault = true;
  return question;
}

}  // namespace corvane::mainwindow
