/*
 * Packs a folder in the likeness of the image a table row holds and points the row at the result.
 * Pack first gets the old image as a file of its own, checks that it is CRAMFS, packs into a new
 * scratch file and then replaces the row. The table keeps only the path of that file while
 * scratch_ owns it, so the packer must live until the table has been assembled.
 */
#include "cli/row_packer.h"

#include <memory>
#include <optional>
#include <utility>

#include "cli/pack_summary.h"
#include "cramfs_pack/pack_cramfs.h"
#include "platform/copy_range.h"
#include "platform/escape.h"
#include "platform/path_text.h"
#include "platform/scratch_file.h"
#include "sbf/edit.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_superblock.h"

namespace corvane::cli {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

std::string RowText(const sbf::CodeGroupTable& table, std::size_t row) {
  return "row " + std::to_string(row) + " (" + sbf::CaptionText(table.Entries[row].Descriptor) + ")";
}

}  // namespace

RowPacker::RowPacker(std::filesystem::path folder, bool best, bool reuse, bool quiet)
    : folder_(std::move(folder)), best_(best), reuse_(reuse), quiet_(quiet) {}

std::filesystem::path RowPacker::ImageOf(const sbf::TCGEntry& entry, std::optional<platform::File>& copy) {
  // A row without Range has a whole file as its image, so nothing is copied and copy stays empty.
  if (!entry.Range) return entry.FileName;
  platform::File sbf = platform::File::OpenRead(entry.FileName);
  copy.emplace(platform::CreateScratchFile(folder_));
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  platform::CopyRange(sbf, entry.Range->offset, entry.Range->length, *copy, {buffer.get(), kBufferSize});
  // The path belongs to copy, so the caller keeps copy alive for as long as it uses the path.
  return platform::ScratchPath(*copy);
}

RowPacker::Packed RowPacker::Pack(sbf::CodeGroupTable& table, std::size_t row, const std::string& source,
                                  const WarningPrinter& warning) {
  const sbf::TCGEntry& entry = table.Entries[row];
  std::optional<platform::File> copy;  // only while packing
  const std::filesystem::path old = ImageOf(entry, copy);
  vdecsmg::RequireCramfsImage(
      old, sbf::CaptionText(entry.Descriptor),
      ": " + RowText(table, row) + " of " + platform::EscapeForMessage(platform::Utf8Of(entry.FileName)));

  cramfs_pack::PackOptions options;
  options.like = old;
  if (best_) options.compression = cramfs_pack::Effort::Best;
  options.reuse = reuse_;
  // Owned by scratch_, not by this call, as the row refers to it afterwards. The reference holds
  // only until the next emplace_back, which may move the elements.
  platform::File& image = scratch_.emplace_back(platform::CreateScratchFile(folder_));
  ProgressBar bar("pack", quiet_);
  const cramfs_pack::PackSummary summary = cramfs_pack::PackCramfsImage(
      platform::PathFromUtf8(source), image, options, bar.Callback(), [&](const std::string& t, const std::string& x) {
        // Ends the bar's line so the warning starts on a fresh one; the next progress call draws
        // the bar again.
        bar.Finish();
        warning(t, x);
      });
  bar.Finish();
  sbf::ReplaceCodeGroup(table, static_cast<std::ptrdiff_t>(row), platform::ScratchPath(image), warning);
  PrintPackSummary(source, RowText(table, row), summary, std::string("the old image"), quiet_);
  // The caption is read after the replacement, so it is that of the row as it now stands.
  return {row, sbf::CaptionText(table.Entries[row].Descriptor), source, summary};
}

bool RowPacker::Made(const sbf::TCGEntry& entry) const {
  for (const platform::File& file : scratch_)
    if (!entry.Range && entry.FileName == platform::ScratchPath(file)) return true;
  return false;
}

}  // namespace corvane::cli
