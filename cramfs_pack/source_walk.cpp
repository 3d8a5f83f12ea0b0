#include "cramfs_pack/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "cramfs_pack/entry_lists.h"
#include "cramfs_pack/folder_handles.h"
#include "cramfs_pack/pack_error.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The names in the open folder dirfd, "." and ".." left out.
std::vector<std::string> ListNames(int dirfd, const std::filesystem::path& path) {
  int fd = ::dup(dirfd);
  if (fd < 0) platform::ThrowErrno(errno, path);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    int err = errno;
    ::close(fd);
    platform::ThrowErrno(err, path);
  }
  ::rewinddir(dir.get());  // the duplicate shares its position with a descriptor read before
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) platform::ThrowErrno(errno, path);
      return names;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
}

// path() gives an entry's path on disk for a message: made only when one is needed, as
// deep in a tree it is a long string.
template <typename PathFn>
std::string ReadLinkAt(int dirfd, const std::string& name, const PathFn& path) {
  std::string target(kMaxLinkTarget + 1, '\0');
  ssize_t n = ::readlinkat(dirfd, name.c_str(), target.data(), target.size());
  if (n < 0) {
    const int err = errno;
    platform::ThrowErrno(err, path());
  }
  if (static_cast<std::size_t>(n) > kMaxLinkTarget)
    throw PackError(Shown(path()) + ": its link target is longer than " + std::to_string(kMaxLinkTarget) + " bytes");
  target.resize(static_cast<std::size_t>(n));
  return target;
}

template <typename PathFn>
PackNode NodeFromStat(std::string name, const struct stat& st, const PathFn& path) {
  PackNode node;
  node.Name = std::move(name);
  node.Mode = st.st_mode & (S_IFMT | 07777);
  node.Uid = st.st_uid;
  node.Gid = st.st_gid;
  if (S_ISREG(st.st_mode)) {
    node.Size = static_cast<std::uint64_t>(st.st_size);
    node.Disk = StampOf(st);
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    if (st.st_rdev > vdecsmg::kMaxSize)
      throw PackError(Shown(path()) + ": its device number " + std::to_string(st.st_rdev) +
                      " does not fit the 24 bits CRAMFS holds");
    node.Device = static_cast<std::uint32_t>(st.st_rdev);
  }
  return node;
}

template <typename PathFn>
void CheckLimits(const PackNode& node, const PathFn& path) {
  if (node.Name.size() > vdecsmg::kMaxNameLength)
    throw PackError(Shown(path()) + ": its name is " + std::to_string(node.Name.size()) +
                    " bytes long; CRAMFS holds names of at most " + std::to_string(vdecsmg::kMaxNameLength) + " bytes");
  if (IsRegularFile(node) && node.Size > vdecsmg::kMaxSize)
    throw PackError(Shown(path()) + ": it holds " + std::to_string(node.Size) + " bytes; a CRAMFS file holds at most " +
                    std::to_string(vdecsmg::kMaxSize) + " (16 MiB less one)");
}

void ReadFolder(PackTree& tree, std::uint32_t folder, FolderHandles& folders, const LikeImage* like) {
  int dirfd = folders.Folder(folder);
  const std::string folderPath = like != nullptr ? tree.PathOf(folder) : std::string();
  std::vector<PackNode> children;
  for (std::string& name : ListNames(dirfd, folders.DiskPath(folder))) {
    auto path = [&] { return folders.DiskPath(folder, name); };
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      platform::ThrowErrno(err, path());
    }
    PackNode node = NodeFromStat(name, st, path);
    node.Parent = folder;
    if (S_ISLNK(st.st_mode)) node.Target = ReadLinkAt(dirfd, name, path);
    if (like != nullptr) {
      const std::filesystem::path disk = path();
      auto read = [&](std::size_t limit) {
        platform::File file = OpenRegularAt(dirfd, name, disk);
        std::string bytes = ReadUpTo(file, limit);
        CheckUnchanged(file, StampOf(st));
        return bytes;
      };
      like->Apply(node, folderPath.empty() ? name : folderPath + "/" + name, &tree.Nodes[folder], read, disk);
    }
    CheckLimits(node, path);
    children.push_back(std::move(node));
  }
  std::sort(children.begin(), children.end(), [](const PackNode& a, const PackNode& b) { return a.Name < b.Name; });
  auto twin = std::adjacent_find(children.begin(), children.end(),
                                 [](const PackNode& a, const PackNode& b) { return a.Name == b.Name; });
  if (twin != children.end())
    throw PackError(Shown(folders.DiskPath(folder)) + " holds two entries that both become \"" + Shown(twin->Name) +
                    "\" in the image: a file NAME.dev beside NAME, where the "
                    "original image has a device NAME");

  std::uint64_t listLength = 0;
  for (const PackNode& child : children) listLength += vdecsmg::ListedEntrySize(child.Name.size());
  if (listLength > vdecsmg::kMaxSize)
    throw PackError(Shown(folders.DiskPath(folder)) + ": its " + std::to_string(children.size()) + " entries take " +
                    std::to_string(listLength) + " bytes of entry list; CRAMFS holds at most " +
                    std::to_string(vdecsmg::kMaxSize));

  auto first = static_cast<std::uint32_t>(tree.Nodes.size());
  tree.Nodes[folder].FirstChild = first;
  tree.Nodes[folder].ChildCount = static_cast<std::uint32_t>(children.size());
  for (PackNode& child : children) tree.Nodes.push_back(std::move(child));
}

}  // namespace

PackTree WalkSourceFolder(const std::filesystem::path& folder, const LikeImage* like) {
  PackTree tree;
  FolderHandles folders(tree, folder);
  struct stat st {};
  if (::fstat(folders.Folder(0), &st) != 0) {
    const int err = errno;
    platform::ThrowErrno(err, folders.DiskPath(0));
  }
  tree.Nodes.push_back(NodeFromStat("", st, [&] { return folders.DiskPath(0); }));
  if (like != nullptr) like->Apply(tree.Nodes[0], "", nullptr, nullptr, folders.DiskPath(0));

  std::vector<std::uint32_t> pending = {0};
  while (!pending.empty()) {
    std::uint32_t at = pending.back();
    pending.pop_back();
    ReadFolder(tree, at, folders, like);
    const PackNode& node = tree.Nodes[at];
    for (std::uint32_t k = node.ChildCount; k > 0; --k)
      if (IsFolder(tree.Nodes[node.FirstChild + k - 1])) pending.push_back(node.FirstChild + k - 1);
  }
  return tree;
}

}  // namespace corvane::cramfs_pack
