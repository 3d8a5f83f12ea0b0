/*
 * Finds the folder a tree was moved to by scanning directories for numbered names. EarlierTree
 * first looks through the numbered siblings of the working folder, then for numbered copies of the
 * tree within it; both searches go through Newest, which ranks names by the number Suffix reads.
 */
#include "mainwindow/earlier_trees.h"

#include <string>
#include <system_error>

namespace corvane::mainwindow {
namespace {

// The number k of a name that is `stem` "." k, or none.
std::optional<unsigned long> Suffix(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.')
    return std::nullopt;
  const std::string digits = name.substr(stem.size() + 1);
  // At most nine digits, so the value fits a 32-bit unsigned long and stoul cannot throw.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(digits);
}

// Of the folders in `in` named stem.<k> (with `below` inside when given), the one of the
// highest k.
std::optional<std::filesystem::path> Newest(const std::filesystem::path& in, const std::string& stem,
                                            const std::filesystem::path& below) {
  std::optional<std::filesystem::path> newest;
  unsigned long highest = 0;
  std::error_code ec;
  // A folder that cannot be read ends the loop without an exception, leaving what was found so
  // far.
  for (std::filesystem::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<unsigned long> k = Suffix(it->path().filename().string(), stem);
    // Numbers compare as values, so SMG.10 beats SMG.9; testing newest first lets a suffix of 0
    // count.
    if (!k || (newest && *k < highest)) continue;
    const std::filesystem::path candidate = below.empty() ? it->path() : it->path() / below;
    std::error_code isDir;
    // is_directory follows links, so a numbered entry that is itself a link needs its own test to
    // be passed over.
    if (!std::filesystem::is_directory(candidate, isDir) || std::filesystem::is_symlink(it->path(), isDir)) continue;
    newest = candidate;
    highest = *k;
  }
  return newest;
}

}  // namespace

std::optional<std::filesystem::path> EarlierTree(const std::filesystem::path& root) {
  const std::filesystem::path folder = root.parent_path();
  if (folder.has_filename())
    if (auto moved = Newest(folder.parent_path().empty() ? "." : folder.parent_path(), folder.filename().string(),
                            root.filename()))
      return moved;
  return Newest(folder.empty() ? "." : folder, root.filename().string(), {});
}

}  // namespace corvane::mainwindow
