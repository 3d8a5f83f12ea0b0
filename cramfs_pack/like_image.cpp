#include "cramfs_pack/like_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "cramfs_pack/pack_error.h"
#include "platform/file.h"

namespace corvane::cramfs_pack {
namespace {

using vdecsmg::EntryWords;

constexpr std::string_view kDeviceSuffix = ".dev";
constexpr std::size_t kDeviceFileSize = 4;

unsigned TypeOf(const PackNode& node) noexcept { return (node.Mode & S_IFMT) >> 12; }

bool IsSpecialType(unsigned type) noexcept {
  return type != vdecsmg::kTypeDirectory && type != vdecsmg::kTypeRegular && type != vdecsmg::kTypeSymlink;
}

void TakeModeAndOwner(PackNode& node, const EntryWords& original) {
  node.Mode = original.Mode();
  node.Uid = original.Uid();
  node.Gid = original.Gid();
}

std::string LinkTarget(const ContentReader& read, const std::filesystem::path& path, const WarningFn& warning) {
  std::string target = read(kMaxLinkTarget + 1);
  const std::string why =
      Shown(path) + " was a symbolic link in the original image, but its text cannot be a link target: ";
  if (target.empty()) throw PackError(why + "it is empty");
  if (target.size() > kMaxLinkTarget)
    throw PackError(why + "it is longer than " + std::to_string(kMaxLinkTarget) + " bytes");
  if (target.find('\0') != std::string::npos) throw PackError(why + "it holds a NUL byte");
  if (target.back() == '\n' && warning)
    warning("Link Target", "the target of the link " + Shown(path) + " ends in a line break, which it keeps");
  return target;
}

std::uint32_t DeviceNumber(const ContentReader& read, unsigned type, const std::filesystem::path& path) {
  std::string bytes = read(kDeviceFileSize + 1);
  const std::string why = Shown(path) + " stands for a device, FIFO or socket of the original image, but ";
  if (bytes.size() != kDeviceFileSize)
    throw PackError(why + "holds " + std::to_string(bytes.size()) + " bytes instead of the 4 of a device number");
  std::uint32_t number = vdecsmg::LoadLittle32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  if (number > vdecsmg::kMaxSize) throw PackError(why + "its number does not fit the 24 bits CRAMFS holds");
  if (number != 0 && (type == vdecsmg::kTypeFifo || type == vdecsmg::kTypeSocket))
    throw PackError(why + "a FIFO or socket has no number: the file must hold 00 00 00 00");
  return number;
}

}  // namespace

void LikeImage::KeepOld(PackNode& node, const Original& original) {
  node.Old = original.words;
  node.OldShared = original.shared;
}

LikeImage::LikeImage(const std::filesystem::path& original, const WarningFn& warning)
    : path_(original), listing_(vdecsmg::ListCramfsImage(original)), folders_(listing_), warning_(warning) {
  superblock_ = listing_.Superblock;
  end_ = listing_.FileSize;
  if (listing_.Base > 0) {
    prefix_.resize(listing_.Base);
    platform::File file = platform::File::OpenRead(original);
    file.ReadAtZeroFilled(0, prefix_.data(), prefix_.size());
  }
  if (warning_)
    for (const vdecsmg::ListingProblem& problem : listing_.Problems)
      warning_("Original Image", original.string() + ": " + problem.Text);
  listing_.Problems.clear();
  shared_.resize(listing_.Entries.size());
  std::unordered_set<std::uint64_t> dataSeen;
  for (std::size_t i = 0; i < listing_.Entries.size(); ++i) {
    const EntryWords& words = listing_.Entries[i].Entry;
    const bool hasData =
        (words.FileType() == vdecsmg::kTypeRegular || words.FileType() == vdecsmg::kTypeSymlink) && words.Size() > 0;
    shared_[i] = hasData && !dataSeen.insert(words.DataOffset()).second;
  }
}

// Name by name from the root; of twins, the first listed.
std::optional<LikeImage::Original> LikeImage::Find(const std::string& path) const {
  std::size_t at = 0;
  for (std::size_t from = 0; from < path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::optional<std::uint32_t> next = folders_.Find(at, std::string_view(path).substr(from, slash - from));
    if (!next) return std::nullopt;
    at = *next;
    from = slash + 1;
  }
  return Original{listing_.Entries[at].Entry, shared_[at]};
}

void LikeImage::Apply(PackNode& node, const std::string& path, const PackNode* parent, const ContentReader& read,
                      const std::filesystem::path& diskPath) const {
  const std::optional<Original> original = Find(path);
  if (original) {
    const EntryWords& words = original->words;
    unsigned was = words.FileType(), is = TypeOf(node);
    if (was == vdecsmg::kTypeSymlink && is == vdecsmg::kTypeRegular) {
      node.Target = LinkTarget(read, diskPath, warning_);
      node.Size = 0;
      TakeModeAndOwner(node, words);
      KeepOld(node, *original);
      return;
    }
    if (was == is) {
      TakeModeAndOwner(node, words);
      if (is == vdecsmg::kTypeRegular || is == vdecsmg::kTypeSymlink) KeepOld(node, *original);
      return;
    }
  } else if (TypeOf(node) == vdecsmg::kTypeRegular && node.Name.size() > kDeviceSuffix.size() &&
             node.Name.ends_with(kDeviceSuffix)) {
    std::string devicePath = path.substr(0, path.size() - kDeviceSuffix.size());
    const std::optional<Original> device = Find(devicePath);
    if (device && IsSpecialType(device->words.FileType())) {
      node.Device = DeviceNumber(read, device->words.FileType(), diskPath);
      node.Name.resize(node.Name.size() - kDeviceSuffix.size());
      node.Size = 0;
      TakeModeAndOwner(node, device->words);
      return;
    }
  }
  if (parent != nullptr) {
    node.Uid = parent->Uid;
    node.Gid = parent->Gid;
  }
}

}  // namespace corvane::cramfs_pack
