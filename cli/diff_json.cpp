#include "cli/diff_json.h"

#include <charconv>
#include <string_view>

namespace corvane::cli {
namespace {

// How the text of a value reads as JSON.
enum class Form {
  Text,
  Decimal,
  Hex,     // "2EB5", "0A"
  Octal,   // "0644"
  Owner,   // "1000:100" as {"uid", "gid"}
  Device,  // "5, 1" as {"major", "minor"}
};

struct FieldName {
  std::string_view text;  // as the line shows it
  std::string_view json;  // as info and ls name the same value
  Form form;
};

// A descriptor's fields and its block's (kinds row-field and block-field).
constexpr FieldName kRowFields[] = {
    {"RDLNumber", "rdlNumber", Form::Decimal},
    {"range", "range", Form::Text},
    {"size", "imageSize", Form::Decimal},
    {"Tag", "tag", Form::Decimal},
    {"Class", "class", Form::Decimal},
    {"ImageHeader", "imageHeader", Form::Text},
    {"Checksum", "storedChecksum", Form::Hex},
    {"Mode", "mode", Form::Decimal},
    {"BlockHeaderPrefix", "blockHeaderPrefix", Form::Text},
    {"BlockLength", "blockLength", Form::Decimal},
    {"BlockAddress", "blockAddress", Form::Text},
    {"BlockSum", "storedSum", Form::Hex},
    {"BlockTrailerSuffix", "blockTrailerSuffix", Form::Text},
};

// An entry's (kind entry-changed).
constexpr FieldName kEntryFields[] = {
    {"type", "type", Form::Text},       {"mode", "permissions", Form::Octal}, {"owner", "owner", Form::Owner},
    {"size", "size", Form::Decimal},    {"content", "content", Form::Hex},    {"target", "target", Form::Text},
    {"device", "device", Form::Device},
};

// The kinds without a field, whose values are all of one form.
struct KindForm {
  std::string_view kind;
  Form form;
};
constexpr KindForm kKindForms[] = {
    {"header-bytes", Form::Hex},       {"row-order", Form::Decimal},      {"image-bytes", Form::Decimal},
    {"trailing-bytes", Form::Decimal}, {"entries-hidden", Form::Decimal},
};

const FieldName* Find(const std::string& kind, const std::string& field) {
  if (kind == "row-field" || kind == "block-field") {
    for (const FieldName& f : kRowFields)
      if (f.text == field) return &f;
  } else if (kind == "entry-changed") {
    for (const FieldName& f : kEntryFields)
      if (f.text == field) return &f;
  }
  return nullptr;
}

Form FormOf(const std::string& kind, const std::optional<std::string>& field) {
  if (field) {
    const FieldName* f = Find(kind, *field);
    return f != nullptr ? f->form : Form::Text;
  }
  for (const KindForm& k : kKindForms)
    if (k.kind == kind) return k.form;
  return Form::Text;
}

// The whole of text as a number in the base, or nothing.
std::optional<std::uint64_t> Number(std::string_view text, int base) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "a<separator>b" as two decimal numbers named first and second.
Json Pair(const std::string& text, std::string_view separator, const char* first, const char* second) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return text;
  const auto a = Number(std::string_view(text).substr(0, at), 10);
  const auto b = Number(std::string_view(text).substr(at + separator.size()), 10);
  if (!a || !b) return text;
  return {{first, *a}, {second, *b}};
}

}  // namespace

Json DiffFieldJson(const std::string& kind, const std::optional<std::string>& field) {
  if (!field) return nullptr;
  const FieldName* f = Find(kind, *field);
  return f != nullptr ? Json(std::string(f->json)) : Json(*field);
}

Json DiffValueJson(const std::string& kind, const std::optional<std::string>& field, const std::string& text) {
  // What the text form shows for a value one file does not hold.
  if (text == "(none)") return nullptr;
  std::optional<std::uint64_t> number;
  switch (FormOf(kind, field)) {
    case Form::Text: return text;
    case Form::Decimal: number = Number(text, 10); break;
    case Form::Hex: number = Number(text, 16); break;
    case Form::Octal: number = Number(text, 8); break;
    case Form::Owner: return Pair(text, ":", "uid", "gid");
    case Form::Device: return Pair(text, ", ", "major", "minor");
  }
  // Never expected: a value the text form shows otherwise stays as it is shown.
  return number ? Json(*number) : Json(text);
}

}  // namespace corvane::cli
