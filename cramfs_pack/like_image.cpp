/*
 * Rewrites the nodes of a folder, one at a time, to match the entries of an original image. The
 * constructor lists that image once; Apply then looks a node's path up with Find and, from the
 * types on both sides, restores a link, a device or just mode and owner, or falls back to the
 * parent's owner. As nodes take their owner from a parent already decided, a folder must be
 * applied before what lies in it.
 */
#include "cramfs_pack/like_image.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "cramfs_pack/pack_error.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace corvane::cramfs_pack {
namespace {

using vdecsmg::EntryWords;

constexpr std::string_view kDeviceSuffix = ".dev";
constexpr std::size_t kDeviceFileSize = 4;

unsigned TypeOf(const PackNode& node) noexcept { return vdecsmg::TypeOfMode(node.mode); }

bool IsSpecialType(unsigned type) noexcept {
  return type != vdecsmg::kTypeDirectory && type != vdecsmg::kTypeRegular && type != vdecsmg::kTypeSymlink;
}

// The mode carries the type bits too, so this is the step that turns a regular file into a link or
// a device.
void TakeModeAndOwner(PackNode& node, const EntryWords& original) {
  node.mode = original.Mode();
  node.uid = original.Uid();
  node.gid = original.Gid();
}

std::string LinkTarget(const ContentReader& read, const std::filesystem::path& path, const WarningFn& warning) {
  // One byte more than the limit is asked for, to tell a target that just fits from one too long:
  // 4095 bytes pass, 4096 are refused, and a huge file is never read whole.
  std::string target = read(kMaxLinkTarget + 1);
  const std::string why =
      EscapedPath(path) + " was a symbolic link in the original image, but its text cannot be a link target: ";
  if (target.empty()) throw PackError(why + "it is empty");
  if (target.size() > kMaxLinkTarget)
    throw PackError(why + "it is longer than " + std::to_string(kMaxLinkTarget) + " bytes");
  if (target.find('\0') != std::string::npos) throw PackError(why + "it holds a NUL byte");
  if (target.back() == '\n' && warning)
    warning("Link target", "the target of the link " + EscapedPath(path) + " ends in a line break, which it keeps");
  return target;
}

std::uint32_t DeviceNumber(const ContentReader& read, unsigned type, const std::filesystem::path& path) {
  std::string bytes = read(kDeviceFileSize + 1);
  const std::string why = EscapedPath(path) + " stands for a device, FIFO or socket of the original image, but ";
  if (bytes.size() != kDeviceFileSize)
    throw PackError(why + "holds " + std::to_string(bytes.size()) + " bytes instead of the 4 of a device number");
  // Lowest byte first: a file holding 01 08 00 00 gives 0x801, or 2049.
  std::uint32_t number = vdecsmg::LoadLittle32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  if (number > vdecsmg::kMaxSize) throw PackError(why + "its number does not fit the 24 bits CRAMFS holds");
  if (number != 0 && (type == vdecsmg::kTypeFifo || type == vdecsmg::kTypeSocket))
    throw PackError(why + "a FIFO or socket has no number: the file must hold 00 00 00 00");
  return number;
}

}  // namespace

// folders_ is built from listing_, so listing_ has to stay declared before it in the class.
LikeImage::LikeImage(const std::filesystem::path& original, const WarningFn& warning)
    : path_(original), listing_(vdecsmg::ListCramfsImage(original)), folders_(listing_), warning_(warning) {
  superblock_ = listing_.superblock;
  end_ = listing_.fileSize;
  if (listing_.base > 0) {
    prefix_.resize(listing_.base);
    platform::File file = platform::File::OpenRead(original);
    file.ReadAtZeroFilled(0, prefix_.data(), prefix_.size());
  }
  if (warning_)
    for (const vdecsmg::ListingProblem& problem : listing_.problems)
      warning_("Original image", platform::Utf8Of(original) + ": " + problem.text);
  // The problems have been passed on by now, or nobody asked for them, so their texts need not
  // stay in memory with the listing.
  listing_.problems.clear();
}

std::vector<bool> LikeImage::SharedData() const {
  // Data offsets with their entries, in offset order and, for one offset, in listed order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (std::size_t i = 0; i < listing_.entries.size(); ++i) {
    const EntryWords& words = listing_.entries[i].entry;
    const unsigned type = words.FileType();
    // Entries of size 0 are left out: they have no data, so equal offsets among them would mean
    // nothing.
    if ((type == vdecsmg::kTypeRegular || type == vdecsmg::kTypeSymlink) && words.Size() > 0)
      places.emplace_back(words.DataOffset(), static_cast<std::uint32_t>(i));
  }
  std::sort(places.begin(), places.end());
  std::vector<bool> shared(listing_.entries.size(), false);
  // After sorting, entries with one offset are neighbours, lowest place first. If entries 3 and 7
  // both have their data at 500, only 7 is marked, and 3 counts as the one that holds it.
  for (std::size_t k = 1; k < places.size(); ++k)
    if (places[k].first == places[k - 1].first) shared[places[k].second] = true;
  return shared;
}

// Name by name from the root; of twins, the first listed.
std::optional<std::uint32_t> LikeImage::Find(const std::string& path) const {
  // Place 0 is the root, so an empty path finds the root itself.
  std::size_t at = 0;
  for (std::size_t from = 0; from < path.size();) {
    // The last name has no slash behind it, and npos is cut to the path's length. For "a/b" the
    // names are "a" at 0 and "b" at 2; then from is 4 and the loop ends.
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::optional<std::uint32_t> next = folders_.Find(at, std::string_view(path).substr(from, slash - from));
    if (!next) return std::nullopt;
    at = *next;
    from = slash + 1;
  }
  return static_cast<std::uint32_t>(at);
}

void LikeImage::Apply(PackNode& node, const std::string& path, const PackNode* parent, const ContentReader& read,
                      const std::filesystem::path& diskPath) const {
  if (const std::optional<std::uint32_t> at = Find(path)) {
    const EntryWords& words = listing_.entries[*at].entry;
    unsigned was = words.FileType(), is = TypeOf(node);
    if (was == vdecsmg::kTypeSymlink && is == vdecsmg::kTypeRegular) {
      node.target = LinkTarget(read, diskPath, warning_);
      // The text now lives in target, which is where a link's length is taken from when its data
      // is packed.
      node.size = 0;
      TakeModeAndOwner(node, words);
      node.old = *at;
      return;
    }
    // Types that differ in any other way match neither case: the node keeps its type and mode from
    // disk and takes its owner from the parent below.
    if (was == is) {
      TakeModeAndOwner(node, words);
      if (is == vdecsmg::kTypeRegular || is == vdecsmg::kTypeSymlink) node.old = *at;
      return;
    }
  } else if (TypeOf(node) == vdecsmg::kTypeRegular && node.name.size() > kDeviceSuffix.size() &&
             node.name.ends_with(kDeviceSuffix)) {
    // Reached only when the original has no entry at the full path, so a real file named NAME.dev
    // there stays a file. For "dev/sda.dev" the entry looked up is "dev/sda", and the node is
    // renamed to "sda".
    std::string devicePath = path.substr(0, path.size() - kDeviceSuffix.size());
    const std::optional<std::uint32_t> device = Find(devicePath);
    if (device && IsSpecialType(listing_.entries[*device].entry.FileType())) {
      const EntryWords& words = listing_.entries[*device].entry;
      node.device = DeviceNumber(read, words.FileType(), diskPath);
      node.name.resize(node.name.size() - kDeviceSuffix.size());
      node.size = 0;
      TakeModeAndOwner(node, words);
      return;
    }
  }
  // Also reached by a .dev file with no special entry to match. A root that gets here keeps the
  // owner it came with.
  if (parent != nullptr) {
    node.uid = parent->uid;
    node.gid = parent->gid;
  }
}

}  // namespace corvane::cramfs_pack
