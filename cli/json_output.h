#pragma once
// The --json shapes of corvane-cli, built here alone so that a name means one thing in
// every verb. They are a promise to scripts: fields may be added, none is renamed or
// dropped. The README describes them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/failure.h"
#include "cli/warnings.h"
#include "sbf/code_group_table.h"
#include "sbf/inspect.h"
#include "sbf/split.h"

namespace corvane::cli {

using Json = nlohmann::ordered_json;

// The one shape of a finding, warning or problem of any verb: {"severity": "error" or
// "warning", "check": a stable name, "offset": where in the file (null when the finding
// has no one place), "message": one line}.
Json FindingJson(std::string_view severity, std::string_view check, std::optional<std::uint64_t> offset,
                 std::string_view message);
// An operation's warning as a finding: its check is its title in lower case with dashes
// ("Image name taken" gives "image-name-taken").
Json WarningJson(const Warning& warning);
// Puts "findings", "errorCount" and "warningCount" into object.
void PutFindings(Json& object, Json findings);

// A row of a code-group table: "index", "caption", "cgNumber", "rdlNumber", "startAddr",
// "endAddr", "fileSystem". split's rows and info's descriptors start with these.
Json RowJson(std::size_t index, const sbf::TCGEntry& row);

// What a verb that writes reports: "written" (the file or folder it wrote, as given or
// made), "movedAside" (where earlier work there went, or null) and "incomplete" (what did
// not come out whole, each named as its message names it).
struct Written {
  // A file that did not come out whole: the check that names it ("incomplete", "damaged"),
  // the path as its message names it, and why.
  struct Incomplete {
    std::string check;
    std::string path;
    std::string reason;
  };
  std::string path;
  std::filesystem::path folder;      // what stood there and went aside (rootCG34); empty when nothing did
  std::filesystem::path movedAside;  // empty when nothing went aside
  std::vector<Incomplete> incomplete;
};
void PutWritten(Json& object, const Written& written);
// The findings of such a run: a warning "moved-aside" first, then its warnings, then an
// error for each file that did not come out whole.
Json WrittenFindings(const Written& written, const std::vector<Warning>& warnings);

// What build and repack report of the SBF file out they saved: "written" and its shape
// (PutWritten), "writtenSize", and "rows" as the save wrote them (descriptors in table
// order, as AssembleSBF returns them): the row fields, then "image", the path of the file
// the row's image was read from as given, or null where it came out of the input SBF file
// or was packed by the run (imageFile gives the path, or nothing).
void PutSaved(Json& object, const std::string& out, const sbf::CodeGroupTable& table,
              const std::vector<sbf::TCGDescriptor>& saved,
              const std::function<std::optional<std::string>(const sbf::TCGEntry&)>& imageFile);

// {"error": {"code", "message", "file"}}: what stdout holds when a --json run fails
// before it printed anything.
Json ErrorJson(const Failure& failure);

Json SplitJson(const std::filesystem::path& file, const sbf::CodeGroupTable& table, const sbf::SplitOutcome& outcome,
               const std::vector<Warning>& warnings);

Json InspectionJson(const std::filesystem::path& file, const sbf::SbfInspection& inspection);

// A text's bytes in hex where it is not UTF-8 (JSON shows U+FFFD for those bytes, and two
// names could print alike), else null: "pathHex" beside "path", "targetHex" beside "target".
Json HexUnlessUtf8(std::string_view text);

// Two-space indented, one trailing newline; bytes of a path that are not UTF-8 become U+FFFD.
void PrintJson(std::ostream& out, const Json& json);

// Hands each element of a long array to put, one after another.
using JsonElements = std::function<void(const std::function<void(const Json&)>& put)>;

// Prints what PrintJson prints for head's members, then key with an array of the
// elements, then tail's members; each element is printed as it comes and dropped, so that
// a long array (a listing, the differences) is never held whole.
void PrintJsonStreamed(std::ostream& out, const Json& head, std::string_view key, const JsonElements& elements,
                       const Json& tail);

}  // namespace corvane::cli
