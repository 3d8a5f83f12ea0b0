/*
 * Copies char to char8_t and back unchanged, so that std::filesystem takes and gives the bytes as
 * UTF-8.
 */
#include "platform/path_text.h"

namespace corvane::platform {

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace corvane::platform
