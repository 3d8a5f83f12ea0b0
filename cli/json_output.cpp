/*
 * Builds the JSON reports of the verbs from their results and prints them. Json keeps members in
 * the order they are put in, so the order of the statements here is the order a reader sees.
 * Problems of every kind pass through FindingJson into an array, which PutFindings counts and
 * stores; table rows share RowJson, to which the callers add their own fields. A report is printed
 * whole by PrintJson, or by PrintJsonStreamed with a long array in its middle, and both must lay
 * out text alike.
 */
#include "cli/json_output.h"

#include <cctype>

#include "cli/warnings.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/hex_text.h"
#include "platform/path_text.h"

namespace corvane::cli {
namespace {

// An absent value keeps its key with null, while a present 0 or empty text stays what it is.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Compares the severity text exactly, so a finding of another severity is in neither count. Each
// element must have a "severity" member, because reading a missing key of a const Json is
// undefined.
std::size_t CountOf(const Json& findings, std::string_view severity) {
  std::size_t n = 0;
  for (const Json& f : findings) n += f["severity"] == severity ? 1 : 0;
  return n;
}

}  // namespace

Json FindingJson(std::string_view severity, std::string_view check, std::optional<std::uint64_t> offset,
                 std::string_view message) {
  return {{"severity", severity}, {"check", check}, {"offset", OrNull(offset)}, {"message", message}};
}

Json WarningJson(const Warning& warning) {
  std::string check;
  // Each run of other characters becomes one dash, with none at the start or end: "CRC -- bad!"
  // gives "crc-bad-" in the loop, and the last dash is then taken off.
  for (char c : warning.first) {
    // std::isalnum and std::tolower are undefined for negative values, which a plain char can hold
    // for bytes above 127.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
      check += static_cast<char>(std::tolower(u));
    else if (!check.empty() && check.back() != '-')
      check += '-';
  }
  while (!check.empty() && check.back() == '-') check.pop_back();
  return FindingJson("warning", check, std::nullopt, warning.second);
}

// Both counts are taken before findings is moved into object; after the move there would be
// nothing left to count.
void PutFindings(Json& object, Json findings) {
  object["errorCount"] = CountOf(findings, "error");
  object["warningCount"] = CountOf(findings, "warning");
  object["findings"] = std::move(findings);
}

// index is the caller's, as the row does not know its place. The texts are used by position:
// caption, start, end, file system.
Json RowJson(std::size_t index, const sbf::TCGEntry& row) {
  const auto texts = sbf::RowTexts(row);
  return {{"index", index},
          {"caption", texts[0]},
          {"cgNumber", row.Descriptor.CGNumber},
          {"rdlNumber", row.Descriptor.RDLNumber},
          {"startAddr", texts[1]},
          {"endAddr", texts[2]},
          {"fileSystem", texts[3]}};
}

// "incomplete" lists the paths alone and is an empty array when all came out whole; the reasons
// are given by WrittenFindings.
void PutWritten(Json& object, const Written& written) {
  object["written"] = written.path;
  object["movedAside"] = written.movedAside.empty() ? Json(nullptr) : Json(platform::Utf8Of(written.movedAside));
  Json incomplete = Json::array();
  for (const Written::Incomplete& file : written.incomplete) incomplete.push_back(file.path);
  object["incomplete"] = std::move(incomplete);
}

// Each file in written.incomplete appears twice in a report: by path in PutWritten, and here with
// its own check name and reason.
Json WrittenFindings(const Written& written, const std::vector<Warning>& warnings) {
  Json findings = Json::array();
  if (!written.movedAside.empty())
    findings.push_back(
        FindingJson("warning", "moved-aside", std::nullopt, KeptAsideText(written.folder, written.movedAside)));
  for (const Warning& w : warnings) findings.push_back(WarningJson(w));
  for (const Written::Incomplete& file : written.incomplete)
    findings.push_back(FindingJson("error", file.check, std::nullopt, file.path + ": " + file.reason));
  return findings;
}

// Call this after the save, since the size is read from the file on disk.
void PutSaved(Json& object, const std::string& out, const sbf::CodeGroupTable& table,
              const std::vector<sbf::TCGDescriptor>& saved,
              const std::function<std::optional<std::string>(const sbf::TCGEntry&)>& imageFile) {
  // Only the path is set, so "movedAside" comes out null and "incomplete" empty, and the keys stay
  // the same as for other verbs that write.
  Written written;
  written.path = out;
  PutWritten(object, written);
  object["writtenSize"] = platform::FileSize(platform::PathFromUtf8(out));
  Json rows = Json::array();
  // Stops at the shorter list, so neither index runs past its end.
  for (std::size_t i = 0; i < table.Entries.size() && i < saved.size(); ++i) {
    // A copy, so that table keeps its own descriptors. The saved one is put in before RowJson and
    // imageFile see the row.
    sbf::TCGEntry row = table.Entries[i];
    row.Descriptor = saved[i];
    Json json = RowJson(i, row);
    json["image"] = OrNull(imageFile(row));
    rows.push_back(std::move(json));
  }
  object["rows"] = std::move(rows);
}

// "file" is present even when the failure has no path, as null.
Json ErrorJson(const Failure& failure) {
  return {{"error", {{"code", failure.code}, {"message", failure.message}, {"file", OrNull(failure.path)}}}};
}

// The findings run from the folder moved aside through the warnings to the cut-short error, which
// is last.
Json SplitJson(const std::filesystem::path& file, const sbf::CodeGroupTable& table, const sbf::SplitOutcome& outcome,
               const std::vector<Warning>& warnings) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    Json row = RowJson(i, table.Entries[i]);
    row["image"] = platform::Utf8Of(table.Entries[i].FileName);
    rows.push_back(std::move(row));
  }
  Json findings = Json::array();
  if (!outcome.movedAside.empty())
    findings.push_back(
        FindingJson("warning", "moved-aside", std::nullopt, KeptAsideText(table.WorkingFolder, outcome.movedAside)));
  for (const Warning& w : warnings) findings.push_back(WarningJson(w));
  if (outcome.CutShort()) {
    // The line the run ends with, which leaves out the closing full stop.
    std::string text = outcome.CutShortText(file);
    if (text.ends_with('.')) text.pop_back();
    // The offset is the size of the file, the point where its bytes end.
    findings.push_back(FindingJson("error", sbf::CheckName(sbf::SbfCheck::CutShort), outcome.fileSize, text));
  }
  Json split = {{"file", platform::Utf8Of(file)},
                {"workingFolder", platform::Utf8Of(table.WorkingFolder)},
                {"movedAside", outcome.movedAside.empty() ? Json(nullptr) : Json(platform::Utf8Of(outcome.movedAside))},
                {"fileSize", outcome.fileSize},
                {"claimedSize", outcome.claimedSize},
                {"cutShort", outcome.CutShort()},
                {"rows", rows}};
  PutFindings(split, std::move(findings));
  return split;
}

Json InspectionJson(const std::filesystem::path& file, const sbf::SbfInspection& inspection) {
  Json texts = Json::object();
  for (const auto& t : inspection.headerTexts) texts[std::string(t.name)] = OrNull(t.text);

  Json descriptors = Json::array();
  for (const auto& info : inspection.descriptors) {
    const sbf::TCGDescriptor& d = info.descriptor;
    // A row made up only to pass through RowJson, so that descriptors here have the same first
    // fields as the rows of split. Just the descriptor and the CRAMFS mark are filled in.
    sbf::TCGEntry row;
    row.Descriptor = d;
    row.IsCramfs = info.holdsCramfs ? 1 : 0;
    Json descriptor = RowJson(info.index, row);
    // update overwrites a key that is already there, so these names must differ from those of
    // RowJson; new keys go behind them.
    descriptor.update(Json{{"offset", info.offset},
                           {"tag", d.Tag},
                           {"class", d.Class},
                           {"imageHeader", sbf::HexBytesText(d.ImageHeader)},
                           {"storedChecksum", static_cast<std::uint16_t>(d.Checksum)},
                           {"computedChecksum", OrNull(info.imageChecksum)},
                           {"mode", static_cast<std::uint16_t>(d.Mode)},
                           {"blockIndex", OrNull(info.block)}});
    descriptors.push_back(std::move(descriptor));
  }

  Json blocks = Json::array();
  for (const auto& b : inspection.blocks) {
    // The address is hex text, but both sums are plain numbers, or null where there is none.
    blocks.push_back({{"index", b.index},
                      {"offset", b.offset},
                      {"blockLength", b.blockLength},
                      {"blockAddress", sbf::HexText(b.blockAddress)},
                      {"storedSum", OrNull(b.storedSum)},
                      {"computedSum", OrNull(b.computedSum)},
                      {"descriptorIndexes", b.descriptors},
                      {"prefixOk", b.prefixOk},
                      {"suffixOk", b.suffixOk}});
  }

  Json findings = Json::array();
  for (const auto& f : inspection.findings)
    findings.push_back(FindingJson(sbf::SeverityName(f.severity), sbf::CheckName(f.check), f.offset, f.text));

  Json json = {{"file", platform::Utf8Of(file)},
               {"fileSize", inspection.fileSize},
               {"headerTexts", texts},
               {"headerFlag", OrNull(inspection.headerFlag)},
               {"descriptorCount", inspection.count},
               {"descriptorCountHigh", inspection.countHigh},
               {"descriptors", descriptors},
               {"blocks", blocks},
               {"endOfBlocks", inspection.endOfBlocks}};
  // Called after the other members are in place, so the counts and findings follow the blocks and
  // "sound" closes the object.
  PutFindings(json, std::move(findings));
  json["sound"] = inspection.Sound();
  return json;
}

Json HexUnlessUtf8(std::string_view text) {
  if (platform::IsUtf8(text)) return nullptr;
  return platform::HexBytesText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void PrintJson(std::ostream& out, const Json& json) {
  // The replace handler matters: by default dump throws on text that is not UTF-8. The false
  // leaves other characters unescaped.
  out << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

namespace {

// The settings must stay those of PrintJson, or streamed and whole reports would differ.
std::string Dumped(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

// The members of an object as a two-space dump prints them, without the braces around them.
std::string Members(const Json& object) {
  // An empty result also tells PrintJsonStreamed to leave out the comma beside it.
  if (object.empty()) return {};
  const std::string text = Dumped(object);
  // Cuts two characters at each end: {"a": 1} dumps to 12 characters, and the 8 from position 2
  // are the member with its two-space indent.
  return text.substr(2, text.size() - 4);  // "{\n" ... "\n}"
}

// A dump nested `by` spaces deeper: a string holds no line break of its own (JSON writes \n).
void PutIndented(std::ostream& out, const std::string& text, std::size_t by) {
  // The first line has no line break before it, so its indent is put in here; the loop indents the
  // lines after it.
  std::string indented(by, ' ');
  indented.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    indented += c;
    if (c == '\n') indented.append(by, ' ');
  }
  out << indented;
}

}  // namespace

void PrintJsonStreamed(std::ostream& out, const Json& head, std::string_view key, const JsonElements& elements,
                       const Json& tail) {
  out << "{\n";
  if (const std::string members = Members(head); !members.empty()) out << members << ",\n";
  // The key is dumped as JSON too, which quotes and escapes it.
  out << "  " << Dumped(Json(key)) << ": [";
  bool first = true;
  // The separator goes before each element, since it is not known which is the last. Two elements
  // give a line break, the first, a comma and line break, then the second.
  elements([&](const Json& element) {
    out << (first ? "\n" : ",\n");
    first = false;
    PutIndented(out, Dumped(element), 4);
  });
  // With no elements first is still true and the array closes as [], just as dump writes an empty
  // one.
  out << (first ? "]" : "\n  ]");
  // The comma belongs to the tail, so none is left hanging when tail is empty.
  if (const std::string members = Members(tail); !members.empty()) out << ",\n" << members;
  out << "\n}\n";
}

}  // namespace corvane::cli
