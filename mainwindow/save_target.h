#pragma once
// Where the file dialogs start, and the question before a save replaces a file. Saving
// onto a file that is there asks first; saving onto the SBF file that is open (the
// firmware the table came from) says so plainly, as that original cannot be had back.

#include <QString>
#include <filesystem>
#include <optional>

#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

namespace corvane::mainwindow {

// The folder of the open SBF file, for the open and save dialogs; empty when none is open.
QString SbfDialogStart(const std::optional<std::filesystem::path>& openFile);
// The working folder (SMG) of the open SBF file, for the dialogs that pick an image; else
// as SbfDialogStart.
QString ImageDialogStart(const sbf::CodeGroupTable& table, const std::optional<std::filesystem::path>& openFile);

// The question before saving to target, or none when nothing is there to replace (or what
// is there is a folder or a link, which the save refuses with its own message). Paths from
// base when they lie inside it.
std::optional<Question> ReplaceQuestion(const std::filesystem::path& target,
                                        const std::optional<std::filesystem::path>& openFile,
                                        const std::filesystem::path& base);

}  // namespace corvane::mainwindow
