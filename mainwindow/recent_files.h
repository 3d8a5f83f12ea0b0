#pragma once
// The SBF files opened last, newest first, kept in the user's settings so that the
// 文件 menu offers them again in the next run.

#include <QString>
#include <QStringList>

class QSettings;

namespace corvane::mainwindow {

class RecentFiles {
 public:
  static constexpr int kMaxFiles = 8;

  explicit RecentFiles(QSettings& settings) : settings_(settings) {}

  // Newest first, at most kMaxFiles, each an absolute path given once.
  QStringList Files() const;
  // Puts path (made absolute) in front; an earlier mention of the same file goes.
  void Add(const QString& path);

 private:
  QSettings& settings_;
};

}  // namespace corvane::mainwindow
