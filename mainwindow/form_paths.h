#pragma once
// Paths as the window gets them (QString, from dialogs and drops) and as it gives them on.

#include <QFile>
#include <QString>
#include <filesystem>
#include <system_error>

namespace corvane::mainwindow {

// The system's own form on each: bytes as QFile encodes names on POSIX, UTF-16 on Windows.
#ifdef _WIN32
inline std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(path.toStdWString()); }

inline QString ToQString(const std::filesystem::path& path) { return QString::fromStdWString(path.native()); }
#else
inline std::filesystem::path ToPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline QString ToQString(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }
#endif

// The path made absolute; as it is when that fails.
inline std::filesystem::path Absolute(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
}

}  // namespace corvane::mainwindow
