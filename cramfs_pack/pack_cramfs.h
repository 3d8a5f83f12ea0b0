#pragma once
// Packs a folder into a CRAMFS image in the layout extraction reads: little-endian,
// 4096-byte pages each compressed into one zlib stream, a pointer table per file, the
// 76-byte superblock with magic, signature, CRC-32, counts and volume name. Entries of
// each folder are sorted by name, identical files are stored once, and the same tree
// gives the same bytes on every run and host. Pages are compressed on every core.
//
// The image is written to a temporary file beside the target and renamed onto it only
// when complete: an error leaves the target as it was and nothing beside it.
//
// Packed like an image, a file or link keeps that image's stored pages, byte for byte,
// wherever they give what the folder holds at the same path (each one inflated and
// compared with the page; see old_pages.h): an unchanged file is not compressed again, and
// a tree packed back unchanged gives the image it came from. Only what changed or is new
// is compressed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cramfs_pack/page_compressor.h"
#include "platform/file.h"
#include "platform/report.h"

namespace corvane::cramfs_pack {

struct PackOptions {
  // The image the folder was extracted from: entries take their type, mode, owner and
  // group from it (see like_image.h), the image its volume name, edition and prefix.
  std::optional<std::filesystem::path> like;
  // At most 16 bytes; "Compressed" (what mkfs.cramfs writes) or the original's by default.
  std::optional<std::string> volumeName;
  // Threads that compress pages, the calling one included; 0 takes every usable core
  // (platform::ThreadsFor). The image is the same whatever the number.
  unsigned threads = 0;
  // Best: each page in the smallest stream that libdeflate's near-optimal levels and
  // zlib's level 9 make of it, at many times the CPU (see page_compressor.h). Packed like
  // an image, every page is compressed too, and the image's stored page is kept where it
  // gives the page and is not longer.
  Effort compression = Effort::Default;
  // Packed like an image: false compresses every page, keeping none of the image's.
  bool reuse = true;
};

// A file or link whose stored data grew most, for the warning of an image larger than the
// one it was packed like.
struct GrownData {
  std::string path;         // from the root, without a leading "/"
  std::uint64_t was = 0;    // bytes its data took in the old image (0: it had none there)
  std::uint64_t takes = 0;  // and takes in the new one
};

struct PackSummary {
  std::uint64_t imageSize = 0;   // bytes of the image file, a prefix included
  std::uint32_t entries = 0;     // the root included
  std::uint64_t pages = 0;       // pages stored
  std::uint32_t sharedData = 0;  // entries that use the data of an identical earlier one

  // Packed like an image:
  std::uint64_t likeSize = 0;         // the image's bytes, its prefix included
  std::uint32_t reusedFiles = 0;      // files and links each of whose pages the image stored so
  std::uint32_t compressedFiles = 0;  // files and links with a page compressed anew
  std::uint64_t reusedPages = 0;      // pages stored as the image stored them
  // When the new image is larger: the files and links whose data grew most, most first
  // (at most kGrownShown; also passed on as a warning).
  std::vector<GrownData> grown;
};

inline constexpr std::size_t kGrownShown = 5;

inline constexpr const char* kDefaultVolumeName = "Compressed";

// Progress reports whole percentages of the pages written; Warning tells of owners or
// groups cut to the format's width and of problems of the --like image. Either may be
// empty. Throws platform::IoError for a file that cannot be read or written, PackError
// for what the format cannot hold or a tree that changes while it is packed,
// vdecsmg::CramfsError for a --like file that is not a CRAMFS image, and
// platform::FolderBusy, before anything is read or written, when an extraction is at work
// in the folder. The folder is held for the pack meanwhile, so no extraction begins there.
PackSummary PackCramfsImage(const std::filesystem::path& folder, const std::filesystem::path& image,
                            const PackOptions& options, const ProgressFn& Progress, const WarningFn& Warning);

// The same, written from the start of an open file (a scratch file of a run) and not
// flushed: the caller owns it. A failure leaves in it whatever was written.
PackSummary PackCramfsImage(const std::filesystem::path& folder, platform::File& image, const PackOptions& options,
                            const ProgressFn& Progress, const WarningFn& Warning);

}  // namespace corvane::cramfs_pack
