/*
 * Sorts a drag's content into an SBF file, an SMG image or nothing, by count, locality and suffix
 * alone; the file itself is not opened.
 */
#include "mainwindow/dropped_file.h"

#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace corvane::mainwindow {

std::optional<DroppedFile> FileToDrop(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return std::nullopt;
  const QString path = urls.constFirst().toLocalFile();
  // Only the part after the last dot counts: A.SBF is taken, a.sbf.bak refused.
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QStringLiteral("sbf"), Qt::CaseInsensitive) == 0) return DroppedFile{DroppedFile::Kind::Sbf, path};
  if (suffix.compare(QStringLiteral("smg"), Qt::CaseInsensitive) == 0) return DroppedFile{DroppedFile::Kind::Smg, path};
  return std::nullopt;
}

}  // namespace corvane::mainwindow
