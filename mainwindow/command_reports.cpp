#include "mainwindow/command_reports.h"

#include <QLocale>

#include "platform/escape.h"

namespace corvane::mainwindow {

QString ByteCountText(std::uint64_t bytes) {
  return QStringLiteral("%1 bytes").arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(bytes)));
}

QString CodeGroupCountText(std::size_t rows) {
  return rows == 1 ? QStringLiteral("1 code group") : QStringLiteral("%1 code groups").arg(rows);
}

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(platform::EscapeForMessage(path.string()));
}

QString OpenedReport(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder) {
  return QStringLiteral("Opened %1: %2, their images in %3")
      .arg(PathText(sbf), CodeGroupCountText(rows), PathText(folder));
}

QString SavedReport(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes) {
  QString text = QStringLiteral("Saved %1: %2").arg(PathText(sbf), CodeGroupCountText(rows));
  if (bytes) text += QStringLiteral(", ") + ByteCountText(*bytes);
  return text;
}

QString ExtractedReport(const QString& caption, const std::filesystem::path& written) {
  return QStringLiteral("Extracted the file tree of %1 to %2").arg(caption, PathText(written));
}

}  // namespace corvane::mainwindow
