/*
 * Turns a CRAMFS comparison into counts and lines of text for the window. ComparePacked opens both
 * images, has them compared and hands the result to ChangesOf, which counts by kind and writes a
 * line per difference. TreeChangesText makes a phrase of the counts, and PackedChanges::Summary
 * picks between that phrase and the failure.
 */
#include "mainwindow/tree_changes.h"

#include <exception>
#include <string>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace corvane::mainwindow {
namespace {

// One difference as a line: the library's words, but a content difference without the
// offsets of its pages, which say nothing to someone who edited a file.
QString Line(const vdecsmg::ShownComparison::Difference& d) {
  // This line is put together from the path, so the path has to be escaped here; other differences
  // take the library's text as it stands.
  if (d.kind == vdecsmg::EntryDifference::Kind::Changed && d.field == "content")
    return QString::fromStdString(platform::EscapeReversibly(d.shown.path)) + QStringLiteral(": content changed");
  return QString::fromStdString(d.shown.text);
}

QString Files(std::size_t n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); }

}  // namespace

TreeChanges ChangesOf(const vdecsmg::ShownComparison& comparison) {
  TreeChanges changes;
  // Points into comparison.differences, which outlives the loop. A file that differs in two fields
  // gives two lines but adds one to changed, since the second has the same path.
  const std::string* lastChanged = nullptr;
  for (const vdecsmg::ShownComparison::Difference& d : comparison.differences) {
    switch (d.kind) {
      case vdecsmg::EntryDifference::Kind::Added: ++changes.added; break;
      case vdecsmg::EntryDifference::Kind::Removed: ++changes.removed; break;
      case vdecsmg::EntryDifference::Kind::Changed:
        // The differences of one entry come one behind the other.
        if (lastChanged == nullptr || *lastChanged != d.shown.path) ++changes.changed;
        lastChanged = &d.shown.path;
        break;
      case vdecsmg::EntryDifference::Kind::Hidden:
        // Its values count the entries of each tree.
        changes.hidden += std::stoull(d.shown.a) + std::stoull(d.shown.b);
        break;
    }
    changes.lines.append(Line(d));
  }
  // Damage adds lines but raises no count, so None() can hold while lines is not empty.
  for (const vdecsmg::ListingProblem& p : comparison.problemsA)
    changes.lines.append(QStringLiteral("damage in the old image: ") + QString::fromStdString(p.text));
  for (const vdecsmg::ListingProblem& p : comparison.problemsB)
    changes.lines.append(QStringLiteral("damage in the new image: ") + QString::fromStdString(p.text));
  return changes;
}

QString TreeChangesText(const TreeChanges& changes) {
  QStringList parts;
  // Only the first part names the files: 0 changed, 1 added and 2 removed give "1 file added, 2
  // removed".
  auto add = [&parts](std::size_t n, const char* what) {
    if (n == 0) return;
    parts.append((parts.isEmpty() ? Files(n) : QString::number(n)) + QLatin1Char(' ') + QLatin1String(what));
  };
  add(changes.changed, "changed");
  add(changes.added, "added");
  add(changes.removed, "removed");
  add(changes.hidden, "could not be compared");
  return parts.isEmpty() ? QStringLiteral("nothing changed") : parts.join(QStringLiteral(", "));
}

QString PackedChanges::Summary() const {
  // Looked at first: after a failure the counts are still zero and would read as "nothing
  // changed".
  if (!failure.empty()) return QStringLiteral("what changed cannot be told: ") + QString::fromStdString(failure);
  return TreeChangesText(changes);
}

PackedChanges ComparePacked(const std::filesystem::path& oldImage, const std::filesystem::path& newImage) {
  PackedChanges packed;
  try {
    platform::File a = platform::File::OpenRead(oldImage);
    platform::File b = platform::File::OpenRead(newImage);
    vdecsmg::CramfsComparison comparison =
        vdecsmg::CompareCramfsImages({&a, 0, a.Size(), oldImage}, {&b, 0, b.Size(), newImage});
    // Assigned only once every step has succeeded, so a failure leaves changes empty.
    packed.changes = ChangesOf(vdecsmg::ShowAll(comparison));
  } catch (const platform::IoError& e) {
    packed.failure = e.Describe();
  } catch (const std::exception& e) {
    packed.failure = e.what();
  }
  return packed;
}

QString FirstLines(const QStringList& lines, qsizetype named) {
  QString text = lines.mid(0, named).join(QLatin1Char('\n'));
  // With 5 lines and named 3, three lines are followed by "... and 2 more".
  if (lines.size() > named) text += QStringLiteral("\n... and %1 more").arg(lines.size() - named);
  return text;
}

}  // namespace corvane::mainwindow
