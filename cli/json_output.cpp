#include "cli/json_output.h"

namespace corvane::cli {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

json SplitJson(const std::filesystem::path& file, const sbf::CodeGroupTable& table,
               const sbf::SplitOutcome& outcome) {
  json rows = json::array();
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    const sbf::TCGEntry& e = table.Entries[i];
    const auto texts = sbf::RowTexts(e);
    rows.push_back({{"index", i},
                    {"caption", texts[0]},
                    {"cgNumber", e.Descriptor.CGNumber},
                    {"rdlNumber", e.Descriptor.RDLNumber},
                    {"startAddr", texts[1]},
                    {"endAddr", texts[2]},
                    {"fileSystem", texts[3]},
                    {"image", e.FileName.string()}});
  }
  return {{"file", file.string()},          {"workingFolder", table.WorkingFolder.string()},
          {"fileSize", outcome.fileSize},   {"claimedSize", outcome.claimedSize},
          {"cutShort", outcome.CutShort()}, {"rows", rows}};
}

json ReportJson(const std::filesystem::path& file, const sbf::SbfReport& report) {
  json texts = json::object();
  for (const auto& t : report.headerTexts) texts[std::string(t.name)] = OrNull(t.text);

  json descriptors = json::array();
  for (const auto& info : report.descriptors) {
    const sbf::TCGDescriptor& d = info.descriptor;
    descriptors.push_back({{"index", info.index},
                           {"offset", info.offset},
                           {"tag", d.Tag},
                           {"cgNumber", d.CGNumber},
                           {"rdlNumber", d.RDLNumber},
                           {"class", d.Class},
                           {"startAddr", sbf::HexText(d.StartAddr)},
                           {"endAddr", sbf::HexText(d.EndAddr)},
                           {"imageHeader", sbf::HexBytesText(d.ImageHeader)},
                           {"checksum", static_cast<std::uint16_t>(d.Checksum)},
                           {"imageChecksum", OrNull(info.imageChecksum)},
                           {"mode", static_cast<std::uint16_t>(d.Mode)},
                           {"block", OrNull(info.block)}});
  }

  json blocks = json::array();
  for (const auto& b : report.blocks) {
    blocks.push_back({{"index", b.index},
                      {"offset", b.offset},
                      {"blockLength", b.blockLength},
                      {"blockAddress", sbf::HexText(b.blockAddress)},
                      {"storedSum", OrNull(b.storedSum)},
                      {"computedSum", OrNull(b.computedSum)},
                      {"descriptors", b.descriptors},
                      {"prefixOk", b.prefixOk},
                      {"suffixOk", b.suffixOk}});
  }

  json findings = json::array();
  for (const auto& f : report.findings) {
    findings.push_back({{"severity", sbf::SeverityName(f.severity)},
                        {"check", sbf::CheckName(f.check)},
                        {"offset", f.offset},
                        {"message", f.text}});
  }

  return {{"file", file.string()},
          {"size", report.fileSize},
          {"headerTexts", texts},
          {"headerFlag", OrNull(report.headerFlag)},
          {"count", report.count},
          {"countHigh", report.countHigh},
          {"descriptors", descriptors},
          {"blocks", blocks},
          {"endOfBlocks", report.endOfBlocks},
          {"findings", findings},
          {"errors", report.Count(sbf::SbfSeverity::Error)},
          {"warnings", report.Count(sbf::SbfSeverity::Warning)},
          {"sound", report.Sound()}};
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& json) {
  out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace corvane::cli
