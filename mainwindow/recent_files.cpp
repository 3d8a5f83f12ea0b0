#include "mainwindow/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace corvane::mainwindow {
namespace {

const QString kKey = QStringLiteral("recentFiles");

}  // namespace

QStringList RecentFiles::Files() const {
  // Settings may have been edited by hand: what is read is held to the same rules.
  QStringList files;
  for (const QString& file : settings_.value(kKey).toStringList())
    if (!file.isEmpty() && !files.contains(file) && files.size() < kMaxFiles) files.append(file);
  return files;
}

void RecentFiles::Add(const QString& path) {
  const QString file = QFileInfo(path).absoluteFilePath();
  QStringList files = Files();
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kMaxFiles) files.removeLast();
  settings_.setValue(kKey, files);
  settings_.sync();
}

}  // namespace corvane::mainwindow
