#pragma once
// What the status bar says once a command is done: what was done and where. Each outcome
// comes in two forms: paths inside `base` (the folder of the open SBF file) given from
// there, short enough for the bar; and with every path whole, for the bar's tool tip (base
// empty). A path outside base is always given whole, so that it cannot be taken for one
// beside the SBF file. Paths are escaped, so an outcome stays one line whatever the names hold.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::mainwindow {

struct PackedCodeGroup;
struct PackedChanges;

// One outcome line: its text, and where the part begins that stays whole when the bar is too
// narrow for all of it (the name of a folder moved aside); -1 for none.
struct OutcomeLine {
  OutcomeLine(QString text = {}, qsizetype keepFrom = -1) : text(std::move(text)), keepFrom(keepFrom) {}
  QString text;
  qsizetype keepFrom;
};

// "61,440 bytes"
QString ByteCountText(std::uint64_t bytes);
// "1 code group", "5 code groups"
QString CodeGroupCountText(std::size_t rows);
// A path for a message: escaped, one line; from base when it lies inside it.
QString PathText(const std::filesystem::path& path, const std::filesystem::path& base = {});

// movedAside: where an earlier working folder went; empty when none did.
OutcomeLine OpenedOutcome(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder,
                          const std::filesystem::path& movedAside, const std::filesystem::path& base);
// bytes: none when the target is no regular file (a device written in place).
OutcomeLine SavedOutcome(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes,
                         const std::filesystem::path& base);
// movedAside: where the earlier tree in the root folder went; empty when none did.
OutcomeLine ExtractedOutcome(const QString& caption, const std::filesystem::path& written,
                             const std::filesystem::path& movedAside, const std::filesystem::path& base);
// changes: what differs from the old image, as TreeChangesText words it.
OutcomeLine PackedOutcome(const PackedCodeGroup& packed, const QString& changes, const std::filesystem::path& base);
// What 打包 CG put in, for its box: the new image and its size, and how it differs from
// the old image, the first differences named.
QString PackedDetails(const PackedCodeGroup& packed, const std::filesystem::path& oldImage,
                      const PackedChanges& changes, const std::filesystem::path& base);
// replaced: the caption of the row the image went into in place of its image; empty for a new row.
OutcomeLine AddedOutcome(const QString& caption, const std::filesystem::path& image, std::size_t rows,
                         const QString& replaced, const std::filesystem::path& base);
OutcomeLine ReplacedOutcome(const QString& caption, const std::filesystem::path& image, std::uint64_t bytes,
                            const std::filesystem::path& base);
// image: the row's image that goes when the table is saved or closed; empty when it stays.
OutcomeLine RemovedOutcome(const QString& caption, std::size_t rows, const std::filesystem::path& image,
                           const std::filesystem::path& base);
OutcomeLine PutBackOutcome(const QString& caption, std::size_t row, std::size_t rows);
// A command that works on the selected row, given none; rows: how many the list has.
OutcomeLine NoRowOutcome(const QString& command, std::size_t rows);

}  // namespace corvane::mainwindow
