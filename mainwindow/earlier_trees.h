#pragma once
// Where an edited tree may wait that was moved aside: opening an SBF file again moves a
// working folder that holds trees to SMG.1 (and on), and extracting again moves a tree to
// rootCG<n>.1 (and on). 打包 CG names it when there is no tree where it looks.

#include <filesystem>
#include <optional>

namespace corvane::mainwindow {

// For root (FOLDER/rootCG<n>): FOLDER.<k>/rootCG<n> of the highest k that holds one, else
// FOLDER/rootCG<n>.<k> of the highest k; none when neither is there.
std::optional<std::filesystem::path> EarlierTree(const std::filesystem::path& root);

}  // namespace corvane::mainwindow
