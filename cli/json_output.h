#pragma once
// The --json shapes of corvane-cli. They are a promise to scripts: add fields if need
// be, never rename or drop one. The README describes them.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "sbf/code_group_table.h"
#include "sbf/inspect.h"
#include "sbf/split.h"

namespace corvane::cli {

nlohmann::ordered_json SplitJson(const std::filesystem::path& file, const sbf::CodeGroupTable& table,
                                 const sbf::SplitOutcome& outcome);

nlohmann::ordered_json ReportJson(const std::filesystem::path& file, const sbf::SbfReport& report);

// Two-space indented, one trailing newline; bytes of a path that are not UTF-8 become U+FFFD.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& json);

}  // namespace corvane::cli
