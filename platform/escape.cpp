/*
 * Turns arbitrary bytes into printable text by one left-to-right pass. Utf8Length judges the
 * sequence at each position, and Escape either copies it whole or writes its bytes as hex. The
 * public functions differ only in the extra characters they escape and in the quotes they add.
 */
#include "platform/escape.h"

namespace corvane::platform {
namespace {

// Always two digits, so a hex digit that follows in the text is not taken for part of the escape.
void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0.
std::size_t Utf8Length(std::string_view s) {
  // b does not check its index: s must not be empty, and later bytes are read only once cont has
  // found them.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 are left out, as they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// extra: the printable bytes written \xNN too.
std::string Escape(std::string_view text, std::string_view extra) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text.substr(i));
    // U+0085 is the valid pair C2 85; it is written as \xC2\x85.
    const bool c1Control = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n == 0 || c < 0x20 || c == 0x7F || c1Control || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      for (std::size_t k = 0; k < (c1Control ? 2 : 1); ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
      // After an invalid byte the scan resumes at the very next one: E2 82 41 gives \xE2\x82A,
      // keeping the A.
      i += c1Control ? 2 : 1;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string EscapeForMessage(std::string_view text) { return Escape(text, {}); }

std::string EscapeReversibly(std::string_view text) { return Escape(text, "\\"); }

std::string QuotedForMessage(std::string_view text) {
  // Built in place: GCC 12 warns (-Wrestrict, wrongly) on "\"" + std::string&& when optimising.
  std::string quoted = EscapeForMessage(text);
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

std::string QuotedReversibly(std::string_view text) {
  // An inner quote must not look like the closing one: a"b comes out as "a\x22b".
  std::string quoted = Escape(text, "\\\"");
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

bool IsUtf8(std::string_view text) {
  // Empty text counts as well-formed.
  for (std::size_t i = 0, n = 0; i < text.size(); i += n)
    if ((n = Utf8Length(text.substr(i))) == 0) return false;
  return true;
}

}  // namespace corvane::platform
