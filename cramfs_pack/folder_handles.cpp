#include "cramfs_pack/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cramfs_pack/pack_error.h"
#include "platform/io_error.h"
#include "platform/posix_call.h"

namespace corvane::cramfs_pack {
namespace {

int TryOpenAt(int dirfd, const char* name, int flags) { return platform::OpenAt(dirfd, name, flags | O_NOCTTY); }

// An entry of the walk opened again: a link or another type in its place means the
// tree changed under us, which no file error describes. path() gives where it is on
// disk, asked for only on an error: deep in a tree it is a long string.
template <typename PathFn>
int OpenEntryAt(int dirfd, const std::string& name, int flags, const PathFn& path, const char* was) {
  int fd = TryOpenAt(dirfd, name.c_str(), flags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ELOOP || err == ENOTDIR)
    throw PackError(Shown(path()) + " is no longer " + was + " (it changed while it was packed)");
  platform::ThrowErrno(err, path());
}

}  // namespace

FolderHandles::FolderHandles(const PackTree& tree, std::filesystem::path root) : tree_(tree), root_(std::move(root)) {
  int fd = TryOpenAt(AT_FDCWD, root_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) platform::ThrowErrno(errno, root_);
  chain_.push_back({0, fd});
}

FolderHandles::~FolderHandles() {
  for (const Level& level : chain_)
    if (level.fd >= 0) ::close(level.fd);
}

int FolderHandles::Folder(std::uint32_t folder) {
  std::vector<std::uint32_t> path;  // folder, its parent, ..., up to the root's child
  for (std::uint32_t at = folder; at != 0; at = tree_.Nodes[at].Parent) path.push_back(at);
  std::size_t keep = 1;  // the root stays
  while (keep < chain_.size() && keep <= path.size() && chain_[keep].node == path[path.size() - keep]) ++keep;
  while (chain_.size() > keep) {
    if (chain_.back().fd >= 0) ::close(chain_.back().fd);
    chain_.pop_back();
  }
  Reopen(chain_.size() - 1);
  for (std::size_t depth = keep; depth <= path.size(); ++depth) Descend(path[path.size() - depth]);
  return chain_.back().fd;
}

void FolderHandles::Descend(std::uint32_t node) {
  chain_.push_back({node, OpenBelow(chain_.back().fd, node)});
  const std::size_t depth = chain_.size() - 1;
  if (depth > kWindow) {
    Level& above = chain_[depth - kWindow];
    if ((depth - kWindow) % kAnchorStride != 0 && above.fd >= 0) {
      ::close(above.fd);
      above.fd = -1;
    }
  }
}

void FolderHandles::Reopen(std::size_t depth) {
  std::size_t open = depth;
  while (chain_[open].fd < 0) --open;  // the root is open
  for (std::size_t at = open + 1; at <= depth; ++at) chain_[at].fd = OpenBelow(chain_[at - 1].fd, chain_[at].node);
}

int FolderHandles::OpenBelow(int parent, std::uint32_t folder) const {
  return OpenEntryAt(
      parent, tree_.Nodes[folder].Name, O_RDONLY | O_DIRECTORY, [&] { return DiskPath(folder); }, "a folder");
}

platform::File FolderHandles::OpenFile(std::uint32_t node) {
  int dirfd = Folder(tree_.Nodes[node].Parent);
  return OpenRegularAt(dirfd, tree_.Nodes[node].Name, DiskPath(node));
}

std::filesystem::path FolderHandles::DiskPath(std::uint32_t node) const { return DiskPath(0, tree_.PathOf(node)); }

std::filesystem::path FolderHandles::DiskPath(std::uint32_t folder, const std::string& name) const {
  std::string path = tree_.PathOf(folder);
  if (!path.empty() && !name.empty()) path += '/';
  path += name;
  return path.empty() ? root_ : root_ / path;
}

platform::File OpenRegularAt(int dirfd, const std::string& name, const std::filesystem::path& path) {
  int fd = OpenEntryAt(
      dirfd, name, O_RDONLY | O_NONBLOCK, [&] { return path; }, "a regular file");
  platform::File file = platform::File::Adopt(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) platform::ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode))
    throw PackError(Shown(path) + " is no longer a regular file (it changed while it was packed)");
  return file;
}

DiskStamp StampOf(const struct stat& st) noexcept {
  auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

void CheckUnchanged(const platform::File& file, const DiskStamp& was) {
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) platform::ThrowErrno(errno, file.Path());
  const DiskStamp now = StampOf(st);
  if (now.Size > was.Size) throw PackError(Shown(file.Path()) + " grew while it was packed");
  if (now != was)
    throw PackError(Shown(file.Path()) +
                    " changed while it was packed: what was read of it may mix old and new bytes; "
                    "pack again when nothing writes to it");
}

std::string ReadUpTo(platform::File& file, std::size_t limit) {
  std::string bytes(limit, '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), limit));
  return bytes;
}

}  // namespace corvane::cramfs_pack
