#pragma once
// What the list shows of each row beyond its texts, and the question a save asks of rows
// that collide. Every row's tool tip names its image file; a row whose load addresses
// overlap another row's, or run past FFFFFFFF, is marked for as long as it does, and its
// tool tip names the other row.

#include <filesystem>
#include <optional>
#include <vector>

#include "mainwindow/code_group_list.h"
#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

namespace corvane::mainwindow {

// One note per row; paths from base when they lie inside it.
std::vector<RowNote> RowNotes(const sbf::CodeGroupTable& table, const std::filesystem::path& base);

// Before saving a table whose load addresses collide: whether to save all the same. None
// when nothing collides.
std::optional<Question> CollisionQuestion(const sbf::CodeGroupTable& table);

}  // namespace corvane::mainwindow
