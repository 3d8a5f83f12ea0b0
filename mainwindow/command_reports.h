#pragma once
// What the status bar says once a command is done: what was done and where. Paths are
// escaped, so a report stays one line whatever the names hold.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::mainwindow {

// "61,440 bytes"
QString ByteCountText(std::uint64_t bytes);
// "1 code group", "5 code groups"
QString CodeGroupCountText(std::size_t rows);
// A path for a message: escaped, one line.
QString PathText(const std::filesystem::path& path);

QString OpenedReport(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder);
// bytes: none when the target is no regular file (a device written in place).
QString SavedReport(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes);
QString ExtractedReport(const QString& caption, const std::filesystem::path& written);

}  // namespace corvane::mainwindow
