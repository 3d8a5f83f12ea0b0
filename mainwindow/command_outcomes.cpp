/*
 * Words the result of each command as a line of text, and for packing also as a longer report. The
 * functions keep no state and carry out nothing themselves: they are given the figures and paths
 * of a finished command and only phrase them. Paths pass through PathText, which shortens and
 * escapes them, and counts through the small helpers beside it, so the same thing reads alike
 * after each command. Where a closing remark must stay visible, WithTail tells the OutcomeLine
 * where it begins.
 */
#include "mainwindow/command_outcomes.h"

#include <QLocale>

#include "mainwindow/pack_code_group.h"
#include "mainwindow/tree_changes.h"
#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::mainwindow {
namespace {

// Differences a box names; the rest are counted, and all are behind its details button.
constexpr qsizetype kNamedChanges = 20;

// The English locale is fixed, so 4096 reads "4,096" whatever the user's settings are.
QString Number(std::uint64_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

// text, then tail kept in view.
OutcomeLine WithTail(const QString& text, const QString& tail) {
  // The second argument is the length of text, which is also the index where the tail begins:
  // after a text of 40 characters the tail starts at 40.
  return tail.isEmpty() ? OutcomeLine(text) : OutcomeLine(text + tail, text.size());
}

}  // namespace

QString ByteCountText(std::uint64_t bytes) { return QStringLiteral("%1 bytes").arg(Number(bytes)); }

QString CodeGroupCountText(std::size_t rows) {
  return rows == 1 ? QStringLiteral("1 code group") : QStringLiteral("%1 code groups").arg(rows);
}

QString PathText(const std::filesystem::path& path, const std::filesystem::path& base) {
  std::filesystem::path shown = path;
  if (!base.empty()) {
    const std::filesystem::path inside = path.lexically_relative(base);
    // The empty test has to come first: an empty path has no first element to look at. It is empty
    // when no relative form exists, as between an absolute and a relative path.
    if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") shown = inside;
  }
  shown.make_preferred();  // one separator throughout on Windows; nothing changes on POSIX
  return QString::fromStdString(platform::EscapeForMessage(platform::Utf8Of(shown)));
}

OutcomeLine OpenedOutcome(const std::filesystem::path& sbf, std::size_t rows, const std::filesystem::path& folder,
                          const std::filesystem::path& movedAside, const std::filesystem::path& base) {
  // One arg call fills all three places in a single pass, so a "%2" inside a file name is not
  // mistaken for a place to fill.
  const QString line = QStringLiteral("Opened %1: %2, their images in %3")
                           .arg(PathText(sbf, base), CodeGroupCountText(rows), PathText(folder, base));
  if (movedAside.empty()) return line;
  return WithTail(
      line, QStringLiteral("; the earlier %1 is kept as %2").arg(PathText(folder, base), PathText(movedAside, base)));
}

// Without a value in bytes the line ends after the number of code groups; a value of 0 is still
// shown.
OutcomeLine SavedOutcome(const std::filesystem::path& sbf, std::size_t rows, std::optional<std::uint64_t> bytes,
                         const std::filesystem::path& base) {
  QString text = QStringLiteral("Saved %1: %2").arg(PathText(sbf, base), CodeGroupCountText(rows));
  if (bytes) text += QStringLiteral(", ") + ByteCountText(*bytes);
  return text;
}

OutcomeLine ExtractedOutcome(const QString& caption, const std::filesystem::path& written,
                             const std::filesystem::path& movedAside, const std::filesystem::path& base) {
  const QString line = QStringLiteral("Extracted %1 to %2").arg(caption, PathText(written, base));
  // An empty movedAside means that no earlier tree was set aside, and the line then has no tail.
  if (movedAside.empty()) return line;
  return WithTail(line, QStringLiteral("; the earlier tree is kept as %1").arg(PathText(movedAside, base)));
}

namespace {

// "4,096 bytes smaller", "4,096 bytes larger", "the same size": size against was.
QString SizeDifferenceText(std::uint64_t size, std::uint64_t was) {
  // The sizes are unsigned, so the smaller is always taken from the larger; the other way round
  // the difference would wrap to a huge number.
  if (size == was) return QStringLiteral("the same size");
  return size < was ? QStringLiteral("%1 smaller").arg(ByteCountText(was - size))
                    : QStringLiteral("%1 larger").arg(ByteCountText(size - was));
}

}  // namespace

// For a size of 8192 and an old size of 12288 the middle part reads "8,192 bytes (was 12,288,
// 4,096 bytes smaller)".
OutcomeLine PackedOutcome(const PackedCodeGroup& packed, const QString& changes, const std::filesystem::path& base) {
  // The tree lies beside the image it was extracted from: its name says where.
  return QStringLiteral("Packed %1: %2, %3 (was %4, %5); %6")
      .arg(PathText(packed.folder.filename()), PathText(packed.image, base), ByteCountText(packed.size),
           Number(packed.oldSize), SizeDifferenceText(packed.size, packed.oldSize), changes);
}

// Builds three parts in order: where the image went and how its size changed, how many files kept
// their stored pages, and the differences from the old image. oldImage is passed separately
// because packed.image already names the new one.
QString PackedDetails(const PackedCodeGroup& packed, const std::filesystem::path& oldImage,
                      const PackedChanges& changes, const std::filesystem::path& base) {
  QString text = QStringLiteral("%1 is packed into %2, which is now the row's image.\n%3 (the old image: %4, %5).\n")
                     .arg(PathText(packed.folder, base), PathText(packed.image, base), ByteCountText(packed.size),
                          ByteCountText(packed.oldSize), SizeDifferenceText(packed.size, packed.oldSize));
  text += QStringLiteral("%1 kept the old image's stored pages, %2 compressed anew.\n\n")
              .arg(packed.reusedFiles == 1 ? QStringLiteral("1 file")
                                           : QStringLiteral("%1 files").arg(Number(packed.reusedFiles)),
                   Number(packed.compressedFiles));
  // The colon and the list are added only when there are lines to name; otherwise the summary ends
  // the text.
  text += QStringLiteral("What differs from the old image %1: %2").arg(PathText(oldImage, base), changes.Summary());
  if (!changes.changes.lines.isEmpty())
    text += QStringLiteral(":\n") + FirstLines(changes.changes.lines, kNamedChanges);
  return text;
}

OutcomeLine AddedOutcome(const QString& caption, const std::filesystem::path& image, std::size_t rows,
                         const QString& replaced, const std::filesystem::path& base) {
  // A non-empty replaced is the caption of the row that took the image and selects this wording,
  // in which caption is not used.
  if (!replaced.isEmpty())
    return QStringLiteral("Put %1 into %2's row in place of its image: %3")
        .arg(PathText(image, base), replaced, CodeGroupCountText(rows));
  return QStringLiteral("Added %1 from %2: %3").arg(caption, PathText(image, base), CodeGroupCountText(rows));
}

OutcomeLine ReplacedOutcome(const QString& caption, const std::filesystem::path& image, std::uint64_t bytes,
                            const std::filesystem::path& base) {
  return QStringLiteral("Replaced %1's image with %2, %3").arg(caption, PathText(image, base), ByteCountText(bytes));
}

// rows is the count after the removal. An empty image leaves out the clause about the file, but
// the hint on undoing is added either way.
OutcomeLine RemovedOutcome(const QString& caption, std::size_t rows, const std::filesystem::path& image,
                           const std::filesystem::path& base) {
  QString text = QStringLiteral("Removed %1: %2 left").arg(caption, CodeGroupCountText(rows));
  if (!image.empty())
    text += QStringLiteral("; its image %1 goes when the table is saved or closed").arg(PathText(image, base));
  // The way back stays in view.
  return WithTail(text, QStringLiteral("; Ctrl+Z puts it back"));
}

// row counts from 0 and the text from 1, so row 0 is reported as "row 1".
OutcomeLine PutBackOutcome(const QString& caption, std::size_t row, std::size_t rows) {
  return QStringLiteral("Put %1 back as row %2: %3").arg(caption).arg(row + 1).arg(CodeGroupCountText(rows));
}

OutcomeLine NoRowOutcome(const QString& command, std::size_t rows) {
  // Tested first, because asking for a selection makes no sense while there is no row to select.
  if (rows == 0) return QStringLiteral("%1: the list is empty; open an SBF file or add an image first").arg(command);
  return QStringLiteral("%1: select a row first").arg(command);
}

}  // namespace corvane::mainwindow
