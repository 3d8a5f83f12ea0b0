#pragma once
// What the status bar says once a command is done: what was done and where. Each report
// comes in two forms: paths inside `base` (the folder of the opened SBF file, which holds
// SMG) given from there, short enough for the bar; and with every path whole, for the
// bar's tool tip (base empty). Paths are escaped, so a report stays one line whatever the
// names hold.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::mainwindow {

struct PackedCodeGroup;

// "61,440 bytes"
QString ByteCountText(std::uint64_t bytes);
// "1 code group", "5 code groups"
QString CodeGroupCountText(std::size_t rows);
// A path for a message: escaped, one line; from base when it lies inside it.
QString PathText(const std::filesystem::path& path, const std::filesystem::path& base = {});

// movedAside: where an earlier working folder went; empty when none did.
QString OpenedReport(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder,
                     const std::filesystem::path& movedAside, const std::filesystem::path& base);
// bytes: none when the target is no regular file (a device written in place).
QString SavedReport(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes,
                    const std::filesystem::path& base);
// movedAside: where the earlier tree in the root folder went; empty when none did.
QString ExtractedReport(const QString& caption, const std::filesystem::path& written,
                        const std::filesystem::path& movedAside, const std::filesystem::path& base);
QString PackedReport(const PackedCodeGroup& packed, const std::filesystem::path& base);

}  // namespace corvane::mainwindow
