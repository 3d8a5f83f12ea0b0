#pragma once
// What a comparison of two CRAMFS trees found, in the window's words: counts for a status
// line or a question ("3 files changed, 1 added"), and the differences one per line for a
// box ("/etc/motd: size 8 -> 31", "added /etc/config.ini~ (file, 12 bytes)").

#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <string>

#include "vdecsmg/cramfs_compare.h"

namespace corvane::mainwindow {

struct TreeChanges {
  std::size_t changed = 0;  // entries in both trees that differ (one however many fields differ)
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t hidden = 0;  // entries of either tree that damage to a folder's entry list kept from being compared
  QStringList lines;       // every difference, then the damage either image has

  bool None() const noexcept { return changed == 0 && added == 0 && removed == 0 && hidden == 0; }
};

// A is the old tree, B the new one.
TreeChanges ChangesOf(const vdecsmg::ShownComparison& comparison);

// "3 files changed, 1 added, 2 removed", "1 file added", "2 files could not be compared";
// "nothing changed" for none.
QString TreeChangesText(const TreeChanges& changes);

// What 打包 CG put in: how the new image differs from the row's old one, or why that
// could not be told (the pack stands all the same).
struct PackedChanges {
  TreeChanges changes;
  std::string failure;

  // "1 file changed, 1 added", or that nothing can be told.
  QString Summary() const;
  QString AllLines() const { return changes.lines.join(QLatin1Char('\n')); }
};

// Compares the two image files; never throws.
PackedChanges ComparePacked(const std::filesystem::path& oldImage, const std::filesystem::path& newImage);

// The first `named` lines, then "... and N more" for the rest.
QString FirstLines(const QStringList& lines, qsizetype named);

}  // namespace corvane::mainwindow
