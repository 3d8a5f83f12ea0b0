/*
 * Everything here works on node indices alone: paths come from climbing parent links to the root,
 * the packing order from walking child ranges down from it, and an entry's class from the type
 * bits of its mode.
 */
#include "cramfs_pack/pack_tree.h"

#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {

std::string PackTree::PathOf(std::uint32_t index) const {
  std::vector<const std::string*> names;
  // The root is its own parent, so the climb has to end at index 0 or it would never end.
  for (std::uint32_t at = index; at != 0; at = nodes[at].parent) names.push_back(&nodes[at].name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += **it;
  }
  return path;
}

std::vector<std::uint32_t> PackTree::DepthFirstOrder() const {
  std::vector<std::uint32_t> order;
  order.reserve(nodes.size());
  std::vector<std::uint32_t> pending = {0};
  while (!pending.empty()) {
    std::uint32_t at = pending.back();
    pending.pop_back();
    order.push_back(at);
    const PackNode& node = nodes[at];
    // Pushed last to first, as the stack pops the newest: children 5, 6, 7 leave 5 on top, whose
    // whole subtree comes out before 6.
    for (std::uint32_t k = node.childCount; k > 0; --k) pending.push_back(node.firstChild + k - 1);
  }
  return order;
}

bool IsFolder(const PackNode& node) noexcept { return vdecsmg::TypeOfMode(node.mode) == vdecsmg::kTypeDirectory; }
bool IsRegularFile(const PackNode& node) noexcept { return vdecsmg::TypeOfMode(node.mode) == vdecsmg::kTypeRegular; }
bool IsSymlink(const PackNode& node) noexcept { return vdecsmg::TypeOfMode(node.mode) == vdecsmg::kTypeSymlink; }
bool IsSpecial(const PackNode& node) noexcept { return !IsFolder(node) && !IsRegularFile(node) && !IsSymlink(node); }

}  // namespace corvane::cramfs_pack
