#pragma once
// Trees on disk described entry by entry (type, mode, owner, contents, device number),
// the source trees the packing tests use, and the util-linux tools as oracles.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cramfs_pack/pack_cramfs.h"
#include "support/temp_dir.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::test {

struct EntryFacts {
  char type = '?';         // d - l p c b s, as ls -l shows them
  std::uint32_t mode = 0;  // permission bits, 07777
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint64_t size = 0;    // a file's or a link target's length
  std::string content;       // a file's bytes, a link's target
  std::uint32_t device = 0;  // a device's number (24 bits)

  bool operator==(const EntryFacts&) const = default;
};

// Relative path ("" for the root) -> facts.
using FactTree = std::map<std::string, EntryFacts>;

struct Compare {
  bool modes = true;
  bool owners = true;
};

// The tree at root as it is on disk, links read and not followed.
FactTree FactsOnDisk(const std::filesystem::path& root);
// The tree an image (its bytes) lists; file contents are left empty, link targets are
// inflated here from the image.
FactTree FactsInListing(const vdecsmg::CramfsListing& listing, const Bytes& image);
// The same for the image in a file.
FactTree FactsInImage(const std::filesystem::path& image);
// One line per difference; empty when equal. File contents are compared only when
// both sides have them.
std::string DiffFacts(const FactTree& expected, const FactTree& actual, Compare compare = {});
// facts with every file's content cleared, to compare with a listing.
FactTree WithoutFileContents(FactTree facts);

// Every kind of entry: nested and empty folders, empty files, files of 4095, 4096, 4097
// bytes and of a few MB, names of 252 bytes, non-ASCII names, links (one dangling, one
// long), a FIFO, identical files and a hard link, executables, set-id and sticky bits.
// As root also a character and a block device and other owners; false when not root
// (they are left out).
bool MakeEveryKindTree(const std::filesystem::path& root);
// count files spread over folders of 100.
void MakeManyFilesTree(const std::filesystem::path& root, std::size_t count);

bool RunningAsRoot();

// n bytes of text made of a few words in an order seed chooses: data that compresses as
// text does, and differently for each seed.
Bytes Words(std::size_t n, unsigned seed);
// count text files of 40 to 59 bytes in folders of 1,000, each of other words: the tree on
// which libdeflate's streams alone are larger than zlib's.
void MakeTinyFilesTree(const std::filesystem::path& root, std::size_t count);

inline constexpr const char* kNoFsck = "fsck.cramfs, which checks the images, is a Linux program";
// Runs a shell command; its exit code (stdout and stderr go to /dev/null). Linux only.
int RunQuiet(const std::string& command);
std::string Quoted(const std::filesystem::path& path);
// fsck.cramfs of the image: its exit code.
int FsckCheck(const std::filesystem::path& image);
// fsck.cramfs --extract of the image into out: its exit code. fsck.cramfs syncs every file
// it writes; under eatmydata (when installed) it does not, which makes big trees quick.
int FsckExtract(const std::filesystem::path& image, const std::filesystem::path& out);

// What a pack run reported.
struct PackReports {
  std::vector<int> progress;
  std::vector<std::pair<std::string, std::string>> warnings;  // title, text
  cramfs_pack::PackSummary summary;
};
PackReports PackRecording(const std::filesystem::path& folder, const std::filesystem::path& image,
                          const cramfs_pack::PackOptions& options = {});
// The message of the PackError that packing folder throws, or "" when it packs.
std::string PackErrorOf(const std::filesystem::path& folder, const std::filesystem::path& image,
                        const cramfs_pack::PackOptions& options = {});

// The bytes of a regular file or link target as the image stores them: its pages read
// through its pointer table and inflated with zlib, as the Linux kernel reads them.
// Throws when the image is damaged there.
Bytes StoredFileBytes(const Bytes& image, const vdecsmg::CramfsListing& listing, const vdecsmg::ListedEntry& entry);

// The stored bytes of each page of a file or link, as its pointer table places them, read
// here with the format's own rule and not by the reader under test: page 0 right behind
// the table, page k where pointer k - 1 ends. A page stored in 0 bytes gives none.
std::vector<Bytes> StoredPages(const Bytes& image, const vdecsmg::CramfsListing& listing,
                               const vdecsmg::ListedEntry& entry);

// Stored data of an image's files and links with any, by path.
struct StoredData {
  std::vector<Bytes> pages;
  std::uint64_t offset = 0;  // of its pointer table, from the start of the file system
};
std::map<std::string, StoredData> StoredDataByPath(const std::filesystem::path& image);

// Where the image's stored data ends: behind the last page stream of any file or link (0
// when none has data). What the image holds before its padding.
std::uint64_t StoredEnd(const Bytes& image, const vdecsmg::CramfsListing& listing);

}  // namespace corvane::test
