/*
 * Writes each node's data in one pass and goes back only for its pointer table. Page reserves the
 * table at a node's first page, appends the streams, and patches the table in after the last;
 * Finish then pads the image. The CRC of the pages is kept apart from that of the image until the
 * table is known, and the two are then joined in file order.
 */
#include "cramfs_pack/data_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include "cramfs_pack/pack_error.h"

namespace corvane::cramfs_pack {
namespace {

std::uint32_t Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

}  // namespace

std::uint64_t PagesOf(const PackNode& node) noexcept {
  std::uint64_t bytes = IsRegularFile(node) ? node.size : IsSymlink(node) ? node.target.size() : 0;
  // Rounds up: 4096 bytes take 1 page, 4097 take 2, and none take 0.
  return (bytes + vdecsmg::kPageSize - 1) / vdecsmg::kPageSize;
}

// The output, the tree and the progress function are held by reference and must outlive the
// writer.
DataWriter::DataWriter(ImageOutput& out, PackTree& tree, std::uint64_t totalPages, const ProgressFn& progress)
    : out_(out), tree_(tree), totalPages_(totalPages), progress_(progress) {}

// Pages must come in index order, with one node finished before the next starts, because table_,
// pagesCrc_ and pagesLength_ hold one node's state.
void DataWriter::Page(const PagePipeline::PageTag& tag, std::span<const std::uint8_t> stream) {
  PackNode& node = tree_.nodes[tag.node];
  std::uint64_t pages = PagesOf(node);
  if (tag.index == 0) {
    node.dataOffset = static_cast<std::uint32_t>(out_.Position());
    // The end offsets are not known until the streams are written, so zeros hold their place.
    table_.assign(pages * vdecsmg::kPointerSize, 0);
    out_.AppendZeros(table_.size());
    length_ += table_.size();
    pagesCrc_ = 0;
    pagesLength_ = 0;
  }
  out_.Append(stream);
  length_ += stream.size();
  pagesCrc_ = libdeflate_crc32(pagesCrc_, stream.data(), stream.size());
  pagesLength_ += stream.size();
  CheckRoom(tag.node);
  std::uint8_t* pointer = table_.data() + tag.index * vdecsmg::kPointerSize;
  // The position after the append is where this page's stream ends. CheckRoom has run by now, so
  // it fits 32 bits.
  vdecsmg::StoreLittle32(pointer, static_cast<std::uint32_t>(out_.Position()));
  ++pages_;

  if (tag.index + 1 == pages) {
    out_.Patch(node.dataOffset, table_);
    std::uint32_t tableCrc = libdeflate_crc32(0, table_.data(), table_.size());
    // The table lies before the pages but is complete only after them, so its CRC is put in front
    // of theirs by combining, without reading anything back.
    crc_ = Combine(crc_, Combine(tableCrc, pagesCrc_, pagesLength_), table_.size() + pagesLength_);
    static constexpr std::uint8_t kZeros[vdecsmg::kPageSize] = {};
    // Unsigned negation gives the distance to the next multiple of 4: position 4098 gives 2,
    // position 4100 gives 0.
    std::size_t pad = static_cast<std::size_t>(-out_.Position() % 4);
    Stream({kZeros, pad});
  }
  if (progress_ && totalPages_ > 0) {
    int percent = Percent(pages_, totalPages_);
    // shown_ starts at -1, so 0 percent is reported as well.
    if (percent != shown_) progress_(shown_ = percent);
  }
}

std::uint64_t DataWriter::Finish() {
  static constexpr std::uint8_t kZeros[vdecsmg::kPageSize] = {};
  Stream({kZeros, static_cast<std::size_t>(-out_.Position() % vdecsmg::kPageSize)});
  out_.Flush();
  // CheckRoom runs only from Page, so an image without data pages gets its size tested here.
  if (out_.Position() > vdecsmg::kMaxImageSize)
    throw PackError("the image would take " + std::to_string(out_.Position()) +
                    " bytes; a CRAMFS image holds at most 256 MiB");
  return out_.Position();
}

void DataWriter::Stream(std::span<const std::uint8_t> bytes) {
  out_.Append(bytes);
  crc_ = libdeflate_crc32(crc_, bytes.data(), bytes.size());
  length_ += bytes.size();
}

void DataWriter::CheckRoom(std::uint32_t node) const {
  if (out_.Position() > vdecsmg::kMaxImageSize)
    throw PackError("the image grows past the 256 MiB a CRAMFS image can hold at " +
                    EscapedPath("/" + tree_.PathOf(node)));
}

}  // namespace corvane::cramfs_pack
