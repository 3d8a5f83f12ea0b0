/*
 * Moves a removed row's entry onto a stack and back into the table, where undoable_ counts the
 * entries at the top that Undo may still take. Ending a run zeroes that count but keeps the
 * entries, because DeleteImages still needs their file names.
 */
#include "mainwindow/removed_rows.h"

#include <algorithm>

#include "sbf/edit.h"

namespace corvane::mainwindow {

void RemovedRows::Remove(sbf::CodeGroupTable& table, std::size_t index, bool editedBefore) {
  auto row = table.Entries.begin() + static_cast<std::ptrdiff_t>(index);
  removed_.push_back({std::move(*row), index, editedBefore});
  table.Entries.erase(row);
  ++undoable_;
}

std::optional<RemovedRows::PutBack> RemovedRows::Undo(sbf::CodeGroupTable& table) {
  if (undoable_ == 0) return std::nullopt;
  --undoable_;
  Removed last = std::move(removed_.back());
  removed_.pop_back();
  // Undoing in reverse order makes the old index fit again, even when it equals the table's size.
  table.Entries.insert(table.Entries.begin() + static_cast<std::ptrdiff_t>(last.index), std::move(last.entry));
  return PutBack{last.index, last.editedBefore};
}

void RemovedRows::DeleteImages(const sbf::CodeGroupTable& table) {
  for (const Removed& r : removed_) {
    const bool named = std::any_of(table.Entries.begin(), table.Entries.end(),
                                   [&](const sbf::TCGEntry& e) { return e.FileName == r.entry.FileName; });
    if (!named) sbf::DeleteSplitImage(r.entry);
  }
  removed_.clear();
  undoable_ = 0;
}

}  // namespace corvane::mainwindow
