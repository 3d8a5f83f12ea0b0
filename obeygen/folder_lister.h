#pragma once
// How the walk sees a folder: its files and its subfolders, each as a full path
// (the folder's path, a separator and the name). Either call may throw ObeyError.

#include <string>
#include <vector>

namespace obeygen {

class FolderLister {
 public:
  virtual ~FolderLister() = default;
  // Everything in the folder that is not a folder, sorted by name in byte order.
  virtual std::vector<std::string> Files(const std::string& folder) = 0;
  // The folder's subfolders, sorted by name in byte order. Links to folders are left
  // out: followed, they could lead back into the tree.
  virtual std::vector<std::string> SubFolders(const std::string& folder) = 0;
};

// The host file system.
class HostFolderLister : public FolderLister {
 public:
  std::vector<std::string> Files(const std::string& folder) override;
  std::vector<std::string> SubFolders(const std::string& folder) override;
};

}  // namespace obeygen
