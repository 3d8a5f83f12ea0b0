/*
 * Words the status line for a finished open, save, extraction or pack. The report functions build
 * their sentences from the shared path, count and size helpers, and those with an optional part
 * append its clause only when it is present. Nothing is kept between calls, so the same arguments
 * with another base give the same sentence with its paths shown differently.
 */
#include "mainwindow/command_reports.h"

#include <QLocale>

#include "mainwindow/pack_code_group.h"
#include "platform/escape.h"

namespace corvane::mainwindow {
namespace {

// The locale is fixed to English so that digits group with commas whatever the user's settings:
// 1234567 gives 1,234,567. The cast picks one toString overload on platforms where uint64_t is
// another integer type.
QString Number(std::uint64_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

}  // namespace

QString ByteCountText(std::uint64_t bytes) { return QStringLiteral("%1 bytes").arg(Number(bytes)); }

QString CodeGroupCountText(std::size_t rows) {
  return rows == 1 ? QStringLiteral("1 code group") : QStringLiteral("%1 code groups").arg(rows);
}

QString PathText(const std::filesystem::path& path, const std::filesystem::path& base) {
  std::filesystem::path shown = path;
  if (!base.empty()) {
    // Works on the names alone, without reading the disk or resolving links. From base /a,
    // /a/SMG/x gives SMG/x and is shortened; /b/x gives ../b/x and /a itself gives ".", so both
    // stay whole. An absolute path against a relative base gives an empty result and stays whole
    // too.
    const std::filesystem::path inside = path.lexically_relative(base);
    if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") shown = inside;
  }
  return QString::fromStdString(platform::EscapeForMessage(shown.string()));
}

QString OpenedReport(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder,
                     const std::filesystem::path& movedAside, const std::filesystem::path& base) {
  // All values go into one arg call, since chained calls would also replace a %2 that stands in a
  // file name.
  QString report = QStringLiteral("Opened %1: %2, their images in %3")
                       .arg(PathText(sbf, base), CodeGroupCountText(rows), PathText(folder, base));
  if (!movedAside.empty())
    report += QStringLiteral("; the earlier %1 is kept as %2").arg(PathText(folder, base), PathText(movedAside, base));
  return report;
}

QString SavedReport(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes,
                    const std::filesystem::path& base) {
  QString text = QStringLiteral("Saved %1: %2").arg(PathText(sbf, base), CodeGroupCountText(rows));
  // Tests whether a size was given, not its value, so an empty file still reads "0 bytes".
  if (bytes) text += QStringLiteral(", ") + ByteCountText(*bytes);
  return text;
}

QString ExtractedReport(const QString& caption, const std::filesystem::path& written,
                        const std::filesystem::path& movedAside, const std::filesystem::path& base) {
  QString report = QStringLiteral("Extracted %1 to %2").arg(caption, PathText(written, base));
  if (!movedAside.empty()) report += QStringLiteral("; the earlier tree is kept as %1").arg(PathText(movedAside, base));
  return report;
}

QString PackedReport(const PackedCodeGroup& packed, const std::filesystem::path& base) {
  // The tree lies beside the image it was extracted from: its name says where.
  return QStringLiteral("Packed %1: %2, %3 (was %4)")
      .arg(PathText(packed.Folder.filename()), PathText(packed.Image, base), ByteCountText(packed.Size),
           Number(packed.OldSize));
}

}  // namespace corvane::mainwindow
