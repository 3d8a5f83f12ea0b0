#pragma once
// Rows taken out of the table by 移除, kept so that Ctrl+Z can put them back: a run of
// removals is undone last first, each row at its old place. Any other edit ends the run
// (the rows around a place are no longer those it had). The image a split wrote for a
// removed row stays on disk until the table is saved or closed, and is deleted then,
// unless a row of the table names it again.

#include <cstddef>
#include <optional>
#include <vector>

#include "sbf/code_group_table.h"

namespace corvane::mainwindow {

class RemovedRows {
 public:
  struct PutBack {
    std::size_t index;
    // Whether the table held edits not yet saved before the row was taken out.
    bool editedBefore;
  };

  // Takes the row out of the table (index is valid).
  void Remove(sbf::CodeGroupTable& table, std::size_t index, bool editedBefore);
  // Puts the row removed last back at its place; none when no removal can be undone.
  std::optional<PutBack> Undo(sbf::CodeGroupTable& table);
  // Another edit: the removals so far can no longer be undone.
  void EndRun() noexcept { undoable_ = 0; }
  // The table was saved or is closed: the images that a split wrote for removed rows, and
  // that no row of table names, are deleted; nothing is left to undo.
  void DeleteImages(const sbf::CodeGroupTable& table);

 private:
  struct Removed {
    sbf::TCGEntry entry;
    std::size_t index;
    bool editedBefore;
  };
  std::vector<Removed> removed_;
  std::size_t undoable_ = 0;  // the last of removed_ that can be put back
};

}  // namespace corvane::mainwindow
