/*
 * Turns the load ranges of the table's rows into text, both for the list and for the question
 * before a save. Both paths copy the descriptors out in row order, so an index that FindOverlaps
 * returns is also a row index in the table. RowNotes regroups the pairs by row, while
 * CollisionQuestion writes one line per pair. Neither changes the table or keeps anything between
 * calls.
 */
#include "mainwindow/row_notes.h"

#include <QStringList>
#include <span>

#include "mainwindow/command_outcomes.h"
#include "mainwindow/tree_changes.h"
#include "sbf/load_ranges.h"

namespace corvane::mainwindow {
namespace {

// Rows named in one question; the rest are counted.
constexpr qsizetype kNamedCollisions = 5;

QString Caption(const sbf::TCGDescriptor& d) { return QString::fromStdString(sbf::CaptionText(d)); }

QString Range(const sbf::TCGDescriptor& d) { return QString::fromStdString(sbf::RangeText(d)); }

QString ImageText(const sbf::TCGEntry& entry, const std::filesystem::path& base) {
  // An entry with a Range takes only part of its file, so its length and offset are given as well.
  // The path is filled in last, so that a percent sign and digit in a file name cannot be taken
  // for a place still to be filled.
  if (entry.Range)
    return QStringLiteral("Image: %1 bytes at offset %2 of %3")
        .arg(entry.Range->length)
        .arg(entry.Range->offset)
        .arg(PathText(entry.FileName, base));
  return QStringLiteral("Image: ") + PathText(entry.FileName, base);
}

std::vector<sbf::TCGDescriptor> Descriptors(const sbf::CodeGroupTable& table) {
  std::vector<sbf::TCGDescriptor> descriptors;
  descriptors.reserve(table.Entries.size());
  for (const sbf::TCGEntry& entry : table.Entries) descriptors.push_back(entry.Descriptor);
  return descriptors;
}

// For each row, the rows its load addresses overlap, as far as FindOverlaps pairs them:
// every row that overlaps any is paired at least once.
std::vector<std::vector<std::size_t>> OverlapPartners(const sbf::CodeGroupTable& table) {
  const std::vector<sbf::TCGDescriptor> descriptors = Descriptors(table);
  std::vector<std::vector<std::size_t>> partners(descriptors.size());
  for (const sbf::RangeOverlap& pair : sbf::FindOverlaps(descriptors)) {
    // Each pair is entered on both sides, so that both rows get marked: the pair (0, 2) puts 2 in
    // the list of row 0 and 0 in the list of row 2.
    partners[pair.first].push_back(pair.second);
    partners[pair.second].push_back(pair.first);
  }
  return partners;
}

QString RowText(const sbf::TCGDescriptor& d) { return Caption(d) + QLatin1Char(' ') + Range(d); }

}  // namespace

std::vector<RowNote> RowNotes(const sbf::CodeGroupTable& table, const std::filesystem::path& base) {
  const std::vector<std::vector<std::size_t>> partners = OverlapPartners(table);
  std::vector<RowNote> notes(table.Entries.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const sbf::TCGDescriptor& d = table.Entries[i].Descriptor;
    QStringList lines = {ImageText(table.Entries[i], base)};
    if (!partners[i].empty()) {
      const sbf::TCGDescriptor& other = table.Entries[partners[i].front()].Descriptor;
      QString line = QStringLiteral("Load addresses %1 overlap %2").arg(Range(d), RowText(other));
      // One partner is named and the others are counted: with three partners the line ends in "and
      // 2 more". The count covers the pairs reported, which may be fewer than the rows that really
      // overlap.
      if (partners[i].size() > 1) line += QStringLiteral(" and %1 more").arg(partners[i].size() - 1);
      lines.append(line);
    }
    if (sbf::RangeWraps(d)) lines.append(QStringLiteral("Load addresses %1 run past FFFFFFFF").arg(Range(d)));
    // The image line is there for every row, so only a second line, from an overlap or a wrap,
    // means a collision.
    notes[i].marked = lines.size() > 1;
    notes[i].toolTip = lines.join(QLatin1Char('\n'));
  }
  return notes;
}

std::optional<Question> CollisionQuestion(const sbf::CodeGroupTable& table) {
  const std::vector<sbf::TCGDescriptor> descriptors = Descriptors(table);
  QStringList lines;
  for (const sbf::RangeOverlap& pair : sbf::FindOverlaps(descriptors))
    lines.append(RowText(descriptors[pair.first]) + QStringLiteral(" overlaps ") + RowText(descriptors[pair.second]));
  // A wrap is checked apart from the pairs, since a row can run past the end without meeting
  // another; a row with both faults gets a line for each.
  for (const sbf::TCGDescriptor& d : descriptors)
    if (sbf::RangeWraps(d)) lines.append(RowText(d) + QStringLiteral(" runs past FFFFFFFF"));
  if (lines.isEmpty()) return std::nullopt;
  Question question;
  // The limit counts lines, not rows: of seven collisions, five are written out.
  question.text =
      QStringLiteral("Load addresses collide: a flasher writes one image over the other.\n%1\nSave all the same?")
          .arg(FirstLines(lines, kNamedCollisions));
  question.choices = {QStringLiteral("Save")};
  question.cancelIsDefault = true;
  return question;
}

}  // namespace corvane::mainwindow
