#pragma once
// Paths and UTF-8 text. Names inside the tools (in an image, in messages, in JSON) are
// UTF-8; a std::filesystem::path is the system's own: bytes on POSIX, UTF-16 on Windows,
// where a path made from a std::string or turned into one goes through the ANSI code page
// and garbles every other letter. These two go through UTF-8 on both.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::platform {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const std::filesystem::path& path);

}  // namespace corvane::platform
