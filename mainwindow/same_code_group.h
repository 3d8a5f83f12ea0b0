#pragma once
// 增加 with an image of a code group that the table holds already: whether to put the image
// into that row or to add a second row for it.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

namespace corvane::mainwindow {

// The first row of the code group (or RDL entry) that the image's name gives; none when
// there is no such row or the name does not read as an image's (the add then says why).
std::optional<std::size_t> RowOfSameCodeGroup(const sbf::CodeGroupTable& table, const std::filesystem::path& image);

enum SameCodeGroupChoice { kReplaceTheRow = 0, kAddASecondRow = 1 };

// The question; base for the paths in it.
Question SameCodeGroupQuestion(const sbf::CodeGroupTable& table, std::size_t row, const std::filesystem::path& image,
                               const std::filesystem::path& base);

}  // namespace corvane::mainwindow
