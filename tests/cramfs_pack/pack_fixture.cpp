/*
 * Builds folder trees, packs them, and reduces both a tree on disk and a cramfs image to the same
 * plain facts, keyed by path relative to the root. FactsOnDisk and FactsInImage produce those
 * maps, and DiffFacts turns two of them into text that is empty when they agree. A second group of
 * readers works on the raw image bytes, following the page pointers itself to get a file's stored
 * or inflated data. The fsck helpers put the same image before an outside tool through the shell.
 */
#include "pack_fixture.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "cramfs_pack/pack_error.h"
#include "support/host.h"

namespace corvane::test {

namespace fs = std::filesystem;

namespace {

// Serves modes from a stat and modes from an image entry alike, so both sides of a comparison get
// the same letter. A mode with no known type bits becomes '?'.
char TypeLetter(std::uint32_t mode) {
  switch (mode & kTypeMask) {
    case kTypeFolder: return 'd';
    case kTypeRegular: return '-';
    case kTypeLink: return 'l';
    case kTypeFifo: return 'p';
    case kTypeCharDevice: return 'c';
    case kTypeBlockDevice: return 'b';
    case kTypeSocket: return 's';
    default: return '?';
  }
}

// Windows keeps no owners and no mode but the read-only mark: what std::filesystem shows.
EntryStat StatOrWhatWindowsKeeps(const fs::path& path) {
  if (kHostKeepsModes) return StatOf(path);
  const fs::file_status status = fs::symlink_status(path);
  EntryStat st;
  st.mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
  switch (status.type()) {
    case fs::file_type::directory: st.mode |= kTypeFolder; break;
    case fs::file_type::regular: st.mode |= kTypeRegular; break;
    case fs::file_type::symlink: st.mode |= kTypeLink; break;
    default: break;
  }
  // Only a regular file is asked for its size, because file_size reports an error for a folder.
  // Owner and device keep EntryStat's defaults.
  if (status.type() == fs::file_type::regular) st.size = fs::file_size(path);
  return st;
}

// Fills only the fields that mean something for the type: bytes and size for a file, target and
// its length for a link, the number for a device. A folder's size is left alone, since the one the
// file system reports says nothing about an image.
EntryFacts FactsOf(const fs::path& path) {
  const EntryStat st = StatOrWhatWindowsKeeps(path);
  EntryFacts facts;
  facts.type = TypeLetter(st.mode);
  facts.mode = st.mode & 07777;
  facts.uid = st.user;
  facts.gid = st.group;
  if (facts.type == '-') {
    std::ifstream in(path, std::ios::binary);
    facts.content.resize(static_cast<std::size_t>(st.size));
    // A file that yields fewer bytes than its stat promised sets the fail bit and throws, rather
    // than leaving zero padding in the content.
    if (!in.read(facts.content.data(), static_cast<std::streamsize>(st.size)))
      throw std::runtime_error("cannot read " + path.string());
    facts.size = facts.content.size();
  } else if (facts.type == 'l') {
    facts.content = fs::read_symlink(path).string();
    facts.size = facts.content.size();
  } else if (facts.type == 'c' || facts.type == 'b') {
    facts.device = static_cast<std::uint32_t>(st.device);
  }
  return facts;
}

// Leaves the content out, so a "differs" line whose two halves read alike points to a field that
// is not printed, such as the bytes or a link's target.
std::string Describe(const EntryFacts& f) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", f.mode);
  return std::string(1, f.type) + " " + mode + " " + std::to_string(f.uid) + ":" + std::to_string(f.gid) + " " +
         std::to_string(f.size) + " bytes, device " + std::to_string(f.device);
}

}  // namespace

FactTree FactsOnDisk(const fs::path& root) {
  FactTree tree;
  // The iterator below does not visit the root itself, so it is entered by hand under the empty
  // path. Links to folders are not followed and count as one entry each.
  tree[""] = FactsOf(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    tree[Utf8(it->path().lexically_relative(root).generic_u8string())] = FactsOf(it->path());
  return tree;
}

// A regular file's content stays empty here, while a link's target is inflated from the image.
// Pass a tree from disk through WithoutFileContents before comparing it with this result.
FactTree FactsInListing(const vdecsmg::CramfsListing& listing, const Bytes& image) {
  FactTree tree;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const vdecsmg::ListedEntry& e = listing.entries[i];
    EntryFacts facts;
    facts.type = TypeLetter(e.entry.ModeUid & 0xFFFF);
    facts.mode = e.entry.ModeUid & 07777;
    // ModeUid holds the mode in its low 16 bits and the user above them; SizeGid keeps the group
    // in its top 8 bits. So 0x03E881ED is user 1000 and mode 0100755.
    facts.uid = e.entry.ModeUid >> 16;
    facts.gid = e.entry.SizeGid >> 24;
    if (facts.type == 'l') {
      const Bytes target = StoredFileBytes(image, listing, e);
      facts.content.assign(target.begin(), target.end());
    }
    if (facts.type == '-' || facts.type == 'l') facts.size = e.entry.Size();
    // A device has no data, and its entry carries the device number in the size field.
    if (facts.type == 'c' || facts.type == 'b') facts.device = e.entry.Size();
    tree[listing.PathOf(i)] = facts;
  }
  return tree;
}

FactTree FactsInImage(const fs::path& image) { return FactsInListing(vdecsmg::ListCramfsImage(image), ReadAll(image)); }

// Takes the map by value, so the caller's tree keeps its contents. Link targets stay, because
// FactsInListing fills them too.
FactTree WithoutFileContents(FactTree facts) {
  for (auto& [path, f] : facts)
    if (f.type == '-') f.content.clear();
  return facts;
}

// The first loop finds missing and differing paths, the second those that only the actual tree
// has.
std::string DiffFacts(const FactTree& expected, const FactTree& actual, Compare compare) {
  std::string diff;
  for (const auto& [path, want] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) {
      diff += "missing: /" + path + " (" + Describe(want) + ")\n";
      continue;
    }
    EntryFacts have = found->second;
    EntryFacts wanted = want;
    // Zeroing the field on both copies takes it out of the comparison; the message then shows
    // 0000, or 0:0 for owners, on both sides.
    if (!compare.modes) have.mode = wanted.mode = 0;
    if (!compare.owners) have.uid = wanted.uid = have.gid = wanted.gid = 0;
    if (have != wanted) diff += "differs: /" + path + " is " + Describe(have) + ", expected " + Describe(wanted) + "\n";
  }
  for (const auto& [path, have] : actual)
    if (!expected.count(path)) diff += "unexpected: /" + path + " (" + Describe(have) + ")\n";
  return diff;
}

bool RunningAsRoot() { return test::RunsAsRoot(); }

// Returns true only when run as root, with devices and foreign owners included. Otherwise it
// returns false and the tree has everything but those, so a caller must not expect them.
bool MakeEveryKindTree(const fs::path& root) {
  fs::create_directories(root / "nested" / "deeper" / "deepest");
  fs::create_directories(root / "nested" / "empty inside");
  fs::create_directories(root / "empty");
  fs::create_directories(root / "sticky");
  WriteAll(root / "empty file", {});
  // Sizes just below, at and just above a 4096-byte page: one short page, one full page, and a
  // full page followed by a single byte.
  WriteAll(root / "nested" / "p4095", Pattern(4095, 1));
  WriteAll(root / "nested" / "p4096", Pattern(4096, 2));
  WriteAll(root / "nested" / "deeper" / "p4097", Pattern(4097, 3));
  WriteAll(root / "nested" / "deeper" / "deepest" / "random 3M", Pattern(3 << 20, 4));
  std::string text;
  while (text.size() < (2 << 20)) text += "a line of text that compresses well, " + std::to_string(text.size()) + "\n";
  WriteText(root / "text 2M", text);
  // 252 bytes is the longest name cramfs can hold: its length field has 6 bits and counts units of
  // 4, and 63 * 4 = 252.
  WriteAll(root / std::string(252, 'n'), Pattern(300, 5));
  WriteText(root / "name with  spaces ", "spaces");
  WriteText(root / "caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6 \xFF\x01\x7F raw bytes", "non-ASCII name");
  // Equal contents at two paths, a third file of equal size but other bytes, and a hard link: data
  // may be shared between the first two and the link, but not with the third.
  WriteAll(root / "same a", Pattern(50000, 7));
  WriteAll(root / "nested" / "same b", Pattern(50000, 7));
  WriteAll(root / "same size other", Pattern(50000, 8));
  fs::create_hard_link(root / "same a", root / "hard link to same a");
  WriteText(root / "run.sh", "#!/bin/sh\necho hi\n");
  fs::permissions(root / "run.sh", fs::perms(0755));
  WriteText(root / "setuid", "s");
  fs::permissions(root / "setuid", fs::perms(04755));
  WriteText(root / "private", "p");
  fs::permissions(root / "private", fs::perms(0600));
  fs::permissions(root / "sticky", fs::perms(01777));
  fs::permissions(root / "empty", fs::perms(0700));
  fs::create_symlink("nested/p4095", root / "link to file");
  fs::create_symlink("../../outside/the/tree", root / "nested" / "dangling link");
  fs::create_symlink(std::string(200, 't'), root / "long link");
  fs::create_symlink("nested", root / "link to folder");
  test::MakeFifo(root / "fifo", 0640);
  if (!RunningAsRoot()) return false;
  test::MakeNode(root / "null", test::kTypeCharDevice | 0666, test::DeviceNumber(1, 3));
  test::MakeNode(root / "nested" / "loop7", test::kTypeBlockDevice | 0660, test::DeviceNumber(7, 7));
  test::SetOwner(root / "run.sh", 1234, 56);
  // The largest user and group that fit the 16-bit and 8-bit fields of an entry.
  test::SetOwner(root / "nested", 65535, 255);
  test::SetOwner(root / "link to file", 7, 8);
  return true;
}

// Puts 100 files in each folder, creating it at the first of them. Sizes run from 0 to 6999 and
// the seed is the low byte of i: file 7250 goes to "folder 72" with 250 bytes and seed 82.
void MakeManyFilesTree(const fs::path& root, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    fs::path folder = root / ("folder " + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    WriteAll(folder / ("file " + std::to_string(i)), Pattern(i % 7000, static_cast<std::uint8_t>(i)));
  }
}

// Repeatable, compressible text of exactly n bytes: the same seed gives the same words, and the
// last word is cut to fit. Unsigned overflow wraps, which the generator relies on. Words(12, 0) is
// "firmware fir".
Bytes Words(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"firmware ", "image ", "code group ", "page ",
                                       "table\n",   "the ",   "of ",         "0x4000 "};
  std::string text;
  for (unsigned x = seed; text.size() < n; x = x * 1103515245u + 12345u) text += kWords[(x >> 16) % 8];
  text.resize(n);
  return Bytes(text.begin(), text.end());
}

// Sizes stay between 40 and 59 bytes, and i is also the seed. File 1234 lands in "folder 1" with
// 54 bytes.
void MakeTinyFilesTree(const fs::path& root, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    fs::path folder = root / ("folder " + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    WriteAll(folder / ("file " + std::to_string(i)), Words(40 + i % 20, static_cast<unsigned>(i)));
  }
}

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command goes to the shell as it is, so callers must pass paths through Quoted.
int RunQuiet(const std::string& command) {
#ifdef _WIN32
  throw std::logic_error("the shell and " + command + " are Linux's: the test should have been skipped on Windows");
#else
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  // -1 means that the shell could not be started or did not exit normally, which keeps it apart
  // from any exit status, 0 to 255.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

int FsckCheck(const fs::path& image) { return RunQuiet("fsck.cramfs " + Quoted(image)); }

int FsckExtract(const fs::path& image, const fs::path& out) {
  // eatmydata turns syncs to disk into no-ops, which only saves time; without it the extraction
  // runs the same.
  const char* faster = fs::exists("/usr/bin/eatmydata") ? "/usr/bin/eatmydata " : "";
  return RunQuiet(std::string(faster) + "fsck.cramfs --extract=" + Quoted(out) + " " + Quoted(image));
}

PackReports PackRecording(const fs::path& folder, const fs::path& image, const cramfs_pack::PackOptions& options) {
  PackReports reports;
  reports.summary = cramfs_pack::PackCramfsImage(
      folder, image, options, [&](int percent) { reports.progress.push_back(percent); },
      [&](const std::string& title, const std::string& text) { reports.warnings.emplace_back(title, text); });
  return reports;
}

// An empty result means that the pack succeeded. Exceptions other than PackError pass through to
// the test.
std::string PackErrorOf(const fs::path& folder, const fs::path& image, const cramfs_pack::PackOptions& options) {
  try {
    PackRecording(folder, image, options);
  } catch (const cramfs_pack::PackError& e) {
    return e.what();
  }
  return "";
}

// The entry must be an element of listing.entries, not a copy, because its index is computed from
// its address.
Bytes StoredFileBytes(const Bytes& image, const vdecsmg::CramfsListing& listing, const vdecsmg::ListedEntry& entry) {
  const std::string path = listing.PathOf(static_cast<std::size_t>(&entry - listing.entries.data()));
  const std::uint64_t base = listing.base;
  const std::uint64_t pointers = base + entry.entry.DataOffset();
  // The pointer table comes first and each pointer holds the end of its page, so a page starts
  // where the previous one ended. With base 0, data offset 100 and two pages, the pointers sit at
  // 100 and 104 and page 0 starts at 108; if they read 150 and 170, page 1 is bytes 150 to 169.
  std::uint64_t start = pointers + entry.entry.PageCount() * vdecsmg::kPointerSize;
  Bytes bytes;
  for (std::size_t page = 0; page < entry.entry.PageCount(); ++page) {
    const std::uint64_t at = pointers + page * vdecsmg::kPointerSize;
    if (at + vdecsmg::kPointerSize > image.size()) throw std::runtime_error("pointer past the end: /" + path);
    const std::uint64_t end = base + vdecsmg::LoadLittle32(image.data() + at);
    // Checking the order first keeps end - start from wrapping to a huge length.
    if (end < start || end > image.size()) throw std::runtime_error("page outside the image: /" + path);
    std::uint8_t out[vdecsmg::kPageSize];
    // Goes in as the room in the buffer and comes back as the inflated length. A page that
    // inflates to more than kPageSize therefore fails.
    uLongf length = sizeof out;
    if (::uncompress(out, &length, image.data() + start, end - start) != Z_OK)
      throw std::runtime_error("page does not inflate: /" + path);
    bytes.insert(bytes.end(), out, out + length);
    start = end;
  }
  return bytes;
}

// Walks the pointers as StoredFileBytes does but keeps each page compressed, so tests can compare
// what is stored byte for byte.
std::vector<Bytes> StoredPages(const Bytes& image, const vdecsmg::CramfsListing& listing,
                               const vdecsmg::ListedEntry& entry) {
  // Building the path is put off until an error needs it; the entry must again be an element of
  // the listing.
  auto path = [&] { return listing.PathOf(static_cast<std::size_t>(&entry - listing.entries.data())); };
  const std::uint64_t pointers = listing.base + entry.entry.DataOffset();
  std::uint64_t start = pointers + entry.entry.PageCount() * vdecsmg::kPointerSize;
  std::vector<Bytes> pages;
  for (std::size_t page = 0; page < entry.entry.PageCount(); ++page) {
    const std::uint64_t at = pointers + page * vdecsmg::kPointerSize;
    if (at + vdecsmg::kPointerSize > image.size()) throw std::runtime_error("pointer past the end: /" + path());
    const std::uint64_t end = listing.base + vdecsmg::LoadLittle32(image.data() + at);
    if (end < start || end > image.size()) throw std::runtime_error("page outside the image: /" + path());
    pages.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(start),
                       image.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return pages;
}

std::map<std::string, StoredData> StoredDataByPath(const fs::path& image) {
  const Bytes bytes = ReadAll(image);
  const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(image);
  std::map<std::string, StoredData> data;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const vdecsmg::ListedEntry& e = listing.entries[i];
    const unsigned type = e.entry.FileType();
    if ((type != vdecsmg::kTypeRegular && type != vdecsmg::kTypeSymlink) || e.entry.PageCount() == 0) continue;
    // The offset is kept beside the pages, since equal pages alone do not tell shared data from a
    // second copy; equal offsets do.
    data[listing.PathOf(i)] = {StoredPages(bytes, listing, e), e.entry.DataOffset()};
  }
  return data;
}

// Returns the highest end of any file's or link's data, or 0 if none has pages. It takes the
// maximum because listing order need not be data order.
std::uint64_t StoredEnd(const Bytes& image, const vdecsmg::CramfsListing& listing) {
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const vdecsmg::ListedEntry& e = listing.entries[i];
    const unsigned type = e.entry.FileType();
    if (type != vdecsmg::kTypeRegular && type != vdecsmg::kTypeSymlink) continue;
    // Without this, PageCount() - 1 below would have no last pointer to name.
    if (e.entry.PageCount() == 0) continue;
    const std::uint64_t last = listing.base + e.entry.DataOffset() + (e.entry.PageCount() - 1) * vdecsmg::kPointerSize;
    if (last + vdecsmg::kPointerSize > image.size())
      throw std::runtime_error("pointer past the end: /" + listing.PathOf(i));
    end = std::max<std::uint64_t>(end, listing.base + vdecsmg::LoadLittle32(image.data() + last));
  }
  return end;
}

}  // namespace corvane::test
