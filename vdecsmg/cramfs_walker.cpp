#include "vdecsmg/cramfs_walker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "vdecsmg/cramfs_error.h"

namespace corvane::vdecsmg {

CramfsImage::CramfsImage(const std::filesystem::path& path)
    : file_(platform::File::OpenRead(path)),
      size_(file_.Size()),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      lists_(file_, size_, {buffer_.get(), kListWindowSize}),
      data_(file_, size_, {buffer_.get() + kBufferSize - kDataWindowSize, kDataWindowSize}) {}

void AppendPathName(std::string& path, const std::string& name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

std::string JoinPath(const std::string& parent, const std::string& name) {
  std::string path = parent;
  AppendPathName(path, name);
  return path;
}

namespace {

// NodeCount / total x 100 in floating point, rounded to nearest with halves to even.
int Percent(std::uint64_t done, std::uint32_t total) noexcept {
  if (total == 0) return 100;
  double percent = std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return percent >= 1e9 ? 1000000000 : static_cast<int>(percent);
}

// Names that would leave the folder being written, or name no new entry in it.
bool IsSafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class Walker {
 public:
  Walker(ExtractionState& state, CramfsImage& image, std::uint32_t total, const ProgressFn& progress,
         const WarningFn& warning)
      : state_(state), image_(image), total_(total), progress_(progress), warning_(warning) {}

  void Run(const TFSEntry& entry, const std::string& parentFolder) {
    path_ = JoinPath(parentFolder, entry.Name);
    if (!Visit(entry, 0)) return;
    while (!open_.empty()) {
      TFSEntry child;
      if (!NextChild(open_.back(), child)) {
        path_.resize(open_.back().parentPathLength);
        lists_[open_.back().listOffset] = false;
        open_.pop_back();
        Finish();
        continue;
      }
      std::size_t here = path_.size();
      if (!IsSafeName(child.Name)) {
        Warn("Invalid Name", "skipped the entry named \"" + child.Name + "\" in " + path_);
        Finish();
        continue;
      }
      AppendPathName(path_, child.Name);  // in place: deep trees would copy the whole path per level
      if (!Visit(child, here)) path_.resize(here);
    }
  }

 private:
  struct OpenDirectory {
    std::uint64_t listOffset;  // where the entry list starts, from the start of the file system
    std::uint64_t next;        // the next entry to read
    std::uint64_t end;         // listOffset + size
    std::size_t parentPathLength;
  };

  // Handles the entry whose path is path_, its parent's path being the first
  // parentPathLength bytes of it. True when it is a directory left open for its
  // entries; otherwise the entry is finished.
  bool Visit(const TFSEntry& entry, std::size_t parentPathLength) {
    switch (entry.FileType()) {
      case kTypeDirectory:
        if (OpenDirectoryAt(entry, parentPathLength)) return true;
        break;
      case kTypeRegular:
      case kTypeSymlink:
        WriteFileData(entry);
        break;
      default:
        WriteSpecial(entry);
        break;
    }
    Finish();
    return false;
  }

  bool OpenDirectoryAt(const TFSEntry& entry, std::size_t parentPathLength) {
    std::uint64_t offset = entry.DataOffset();
    std::uint64_t position = state_.CramfsBase + offset;
    // A non-empty list met a second time would be walked again, and in a loop forever.
    if (entry.Size() > 0) {
      auto seen = lists_.find(offset);
      if (seen != lists_.end()) {
        if (seen->second)
          Warn("Directory Loop", "skipped " + path_ + ": its entry list at " + std::to_string(position) +
                                     " is that of a folder it lies in");
        else
          Warn("Repeated Directory", "skipped " + path_ + ": its entry list at " + std::to_string(position) +
                                         " was extracted already");
        return false;
      }
    }
    platform::CreateFolder(path_.c_str());  // a folder left from an earlier extraction is used as it is
    if (position > state_.ImageFileSize) Warn("Read Beyond EOF", std::to_string(position) + " " + path_);
    if (entry.Size() == 0) return false;
    lists_[offset] = true;
    open_.push_back({offset, offset, offset + entry.Size(), parentPathLength});
    return true;
  }

  // Reads the next entry of dir. False at the end of the list, and when the rest of
  // the list is cut short by the end of the list or of the image.
  bool NextChild(OpenDirectory& dir, TFSEntry& child) {
    if (dir.next >= dir.end) return false;
    std::uint64_t left = dir.end - dir.next;
    std::span<const std::uint8_t> bytes =
        image_.Lists().View(state_.CramfsBase + dir.next, std::min<std::uint64_t>(left, kEntryWordsSize + kMaxNameStorage));
    if (bytes.size() < kEntryWordsSize) return false;
    child = TFSEntry::FromBytes(bytes.data());
    std::size_t storage = child.NameLength();
    if (bytes.size() < kEntryWordsSize + storage) return false;
    const auto* name = reinterpret_cast<const char*>(bytes.data() + kEntryWordsSize);
    const void* nul = std::memchr(name, 0, storage);
    child.Name.assign(name, nul != nullptr ? static_cast<const char*>(nul) - name : storage);
    dir.next += kEntryWordsSize + storage;
    return true;
  }

  void WriteFileData(const TFSEntry& entry) {
    platform::File out = platform::File::Create(path_);
    std::size_t pages = entry.PageCount();
    if (pages > 0) {
      // Pointers that lie past the end of the image cannot be read; the file ends before them.
      std::span<const std::uint8_t> table =
          image_.Data().View(state_.CramfsBase + entry.DataOffset(), pages * kPointerSize);
      std::size_t readable = table.size() / kPointerSize;
      std::span<std::uint8_t> pointers = image_.PointerTable();
      if (readable > 0) std::memcpy(pointers.data(), table.data(), readable * kPointerSize);

      std::span<std::uint8_t> output = image_.Output();
      std::size_t filled = 0;
      std::uint64_t start = entry.DataOffset() + pages * kPointerSize;
      for (std::size_t k = 0; k < readable; ++k) {
        std::uint32_t end = LoadLittle32(pointers.data() + k * kPointerSize);
        std::uint64_t length = end > start ? end - start : 0;  // a pointer behind its start: an empty block
        if (output.size() - filled < kPageSize) {
          out.Write(output.data(), filled);
          filled = 0;
        }
        BlockInflater::Result block =
            image_.Inflater().Inflate(image_.Data(), state_.CramfsBase + start, length, output.data() + filled);
        if (!block.damage.empty()) {
          out.Write(output.data(), filled);
          throw CramfsDataError("Damaged compressed data in " + image_.Path().string() + " at offset " +
                                std::to_string(state_.CramfsBase + start) + " (" + block.damage +
                                ") while writing " + path_);
        }
        filled += block.delivered;
        start = end;
      }
      out.Write(output.data(), filled);
    }
    out.Close();
  }

  void WriteSpecial(const TFSEntry& entry) {
    std::uint8_t bytes[4];
    StoreLittle32(bytes, entry.Size());
    platform::File out = platform::File::Create(path_ + ".dev");
    out.Write(bytes, sizeof bytes);
    out.Close();
  }

  void Finish() {
    ++state_.NodeCount;
    if (progress_) progress_(Percent(state_.NodeCount, total_));
  }

  void Warn(const std::string& title, const std::string& text) {
    if (warning_) warning_(title, text);
  }

 private:
  ExtractionState& state_;
  CramfsImage& image_;
  std::uint32_t total_;
  const ProgressFn& progress_;
  const WarningFn& warning_;
  std::string path_;
  std::vector<OpenDirectory> open_;
  std::unordered_map<std::uint64_t, bool> lists_;  // entry lists walked; true while still open
};

}  // namespace

void ExtractCramfsNode(ExtractionState& state, CramfsImage& image, const TFSEntry& entry,
                       const std::string& parentFolder, std::uint32_t total, const ProgressFn& Progress,
                       const WarningFn& Warning) {
  Walker walker(state, image, total, Progress, Warning);
  walker.Run(entry, parentFolder);
}

}  // namespace corvane::vdecsmg
