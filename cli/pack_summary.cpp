/*
 * Words the outcome of a pack from one PackSummary in two forms: a line on stderr for people and
 * JSON fields for programs.
 */
#include "cli/pack_summary.h"

#include <iostream>
#include <utility>

#include "platform/escape.h"

namespace corvane::cli {

// The sizes are unsigned, so the smaller is taken from the larger: 61440 against 65536 gives "4096
// bytes smaller".
std::string SizeDifferenceText(std::uint64_t size, std::uint64_t was) {
  if (size == was) return "the same size";
  return size < was ? std::to_string(was - size) + " bytes smaller" : std::to_string(size - was) + " bytes larger";
}

void PutReuse(Json& object, const cramfs_pack::PackSummary* summary) {
  if (summary == nullptr) {
    // The keys stay in the object with null values, so a reader finds the same fields with or
    // without an old image.
    for (const char* name : {"reusedFileCount", "compressedFileCount", "reusedPageCount", "grown"})
      object[name] = nullptr;
    return;
  }
  object["reusedFileCount"] = summary->reusedFiles;
  object["compressedFileCount"] = summary->compressedFiles;
  object["reusedPageCount"] = summary->reusedPages;
  Json grown = Json::array();
  for (const cramfs_pack::GrownData& g : summary->grown) {
    const std::string path = "/" + g.path;
    grown.push_back({{"path", path}, {"pathHex", HexUnlessUtf8(path)}, {"oldDataSize", g.was}, {"dataSize", g.takes}});
  }
  object["grown"] = std::move(grown);
}

// where and old are printed as given, so the caller escapes them; only folder is escaped here.
void PrintPackSummary(const std::string& folder, const std::string& where, const cramfs_pack::PackSummary& summary,
                      const std::optional<std::string>& old, bool quiet) {
  if (quiet) return;
  std::cerr << "corvane-cli: packed " << platform::EscapeForMessage(folder) << " into " << where << ": "
            << summary.imageSize << " bytes";
  if (old)
    std::cerr << " (" << *old << ": " << summary.likeSize << " bytes, "
              << SizeDifferenceText(summary.imageSize, summary.likeSize) << "; " << summary.reusedFiles
              << (summary.reusedFiles == 1 ? " file" : " files") << " reused, " << summary.compressedFiles
              << " compressed anew)";
  std::cerr << '\n';
}

}  // namespace corvane::cli
