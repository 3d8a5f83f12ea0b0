/*
 * Turns the walker's events into folders and files below the output root. Handle takes the events
 * in walk order; levels_ is the stack of open folders, and path_ the path at hand, which Enter
 * extends and the handlers cut back. A file spans several events: BeginFile opens it, HandlePage
 * adds its pages through the output_ buffer, and EndFile closes it. An entry that cannot be
 * written still has its events consumed, so that the progress count and the release of batches
 * stay in step.
 */
#include "vdecsmg/tree_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::vdecsmg {
namespace {

using platform::EscapeForMessage;

// Extracted links and special entries are stand-in files: an ordinary new file's mode.
constexpr unsigned kStandInMode = 0666;

std::size_t AbsoluteLength(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = folder.empty()
                                             ? std::filesystem::current_path(error)
                                             : std::filesystem::absolute(platform::PathFromUtf8(folder), error);
  return error ? folder.size() : platform::Utf8Of(absolute).size();
}

// "the file", "the folder", ... for an entry of the image of this type.
const char* TypeWord(unsigned type) {
  switch (type) {
    case kTypeDirectory: return "the folder";
    case kTypeRegular: return "the file";
    case kTypeSymlink: return "the link";
    case kTypeFifo: return "the FIFO";
    case kTypeCharDevice:
    case kTypeBlockDevice: return "the device";
    case kTypeSocket: return "the socket";
    default: return "the entry";
  }
}

}  // namespace

TreeWriter::TreeWriter(ExtractionState& state, std::uint32_t total, PagePool& pool, CramfsWalker& walker,
                       std::span<std::uint8_t> output, const ProgressFn& progress, const WarningFn& warning,
                       const IncompleteFn& incomplete, const IncompleteFn& damaged)
    : state_(state),
      total_(total),
      pool_(pool),
      walker_(walker),
      output_(output),
      progress_(progress),
      warning_(warning),
      incomplete_(incomplete),
      damaged_(damaged),
      parent_(platform::FolderHandle::OpenChosen(platform::PathFromUtf8(state.OutputRoot))) {}

void TreeWriter::Handle(WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  if (event.kind == Kind::Failure) std::rethrow_exception(event.error);
  // Pages are handled even inside a skipped folder, because their batches must still be released
  // and the file's pages counted down.
  if (event.kind == Kind::Page) return HandlePage(event);
  if (skipDepth_ > 0) return Pass(event);
  switch (event.kind) {
    case Kind::Directory: return BeginDirectory(event);
    case Kind::EndDirectory: return EndDirectory();
    case Kind::File: return BeginFile(event);
    case Kind::Special: return WriteSpecial(event);
    case Kind::Skipped: WarnSkipped(event); return Finish();
    case Kind::BeyondEof:
      return Warn("Read beyond EOF", [&] { return std::to_string(event.position) + " " + EscapeForMessage(path_); });
    case Kind::ListPastEnd:
      return ReportIncomplete(EscapeForMessage(path_), "its entry list runs past the end of the image at offset " +
                                                           std::to_string(event.position) +
                                                           ": the entries from there on are missing");
    case Kind::Page:
    case Kind::Failure: return;
  }
}

// Inside a directory that is not written: its entries count, as progress and as skipped,
// and nothing else happens.
void TreeWriter::Pass(const WalkEvent& event) {
  switch (event.kind) {
    case WalkEvent::Kind::Directory:
      ++state_.Skipped;
      // Counts nested folders, so that only the EndDirectory of the outermost skipped one brings
      // skipDepth_ back to 0 and writing resumes.
      ++skipDepth_;
      return;
    case WalkEvent::Kind::EndDirectory: --skipDepth_; return Finish();
    case WalkEvent::Kind::File:
      ++state_.Skipped;
      pagesLeft_ = event.pages;
      if (pagesLeft_ == 0) Finish();
      return;
    case WalkEvent::Kind::Special:
    case WalkEvent::Kind::Skipped: ++state_.Skipped; return Finish();
    default: return;
  }
}

// Gives the folder to create the entry in, or null when the entry is refused, which is counted
// here. Below the root, path_ keeps the name at its end in both cases, and the caller must cut it
// back.
const platform::FolderHandle* TreeWriter::Enter(const std::string& name, const TFSEntry& entry) {
  if (levels_.empty()) {
    path_ = JoinPath(state_.OutputRoot, name);
    printedPrefix_ = path_.size() - name.size();
    // Lets the length check swap the printed prefix for the absolute one. With the output folder
    // "out" lying at /srv/out, the prefixes are 4 and 9 bytes, so out/a/b counts as 7 - 4 + 9 =
    // 12, the length of /srv/out/a/b.
    absolutePrefix_ = JoinPath(std::string(AbsoluteLength(state_.OutputRoot), 'x'), name).size() - name.size();
    written_ = platform::PathFromUtf8(path_);
    return &parent_;
  }
  const std::size_t here = path_.size();
  AppendPathName(path_, name);
  if (path_.size() - printedPrefix_ + absolutePrefix_ >= kHostPathMax) {
    ++state_.Skipped;
    Warn("Path too long", [&] {
      return "skipped " + EscapeForMessage(path_) + ": the path is longer than the " + std::to_string(kHostPathMax) +
             " bytes this system takes";
    });
    return nullptr;
  }
  Level& level = levels_.back();
  auto [taken, fresh] = level.names.try_emplace(platform::NameKey(name), Taken{entry.Name, entry.FileType()});
  if (!fresh) {
    // A device "x" beside a file "x.dev", or two entries of one name: one would be lost.
    const std::string entryPath = JoinPath(path_.substr(0, here), entry.Name);
    const std::string as = name == entry.Name
                               ? EscapeForMessage(name)
                               : std::string(TypeWord(entry.FileType())) + " " + EscapeForMessage(entry.Name) +
                                     " would be written as " + EscapeForMessage(name) + ", which";
    ReportIncomplete(EscapeForMessage(entryPath), "not written: " + as + " holds " + TypeWord(taken->second.type) +
                                                      " " + EscapeForMessage(taken->second.name) +
                                                      " of the image already");
    return nullptr;
  }
  return &level.folder;
}

void TreeWriter::BeginDirectory(const WalkEvent& event) {
  const bool root = levels_.empty();
  const std::size_t here = path_.size();
  const platform::FolderHandle* in = Enter(event.entry.Name, event.entry);
  platform::FolderHandle folder;
  if (in != nullptr) {
    try {
      // Made writable for the walk; it gets the image's mode when its entries are written.
      folder = in->WorkFolder(event.entry.Name);
    } catch (const platform::BlockedEntry& blocked) {
      if (root) throw;  // the output root itself: nothing is written at all
      WarnBlocked(blocked);
    }
  }
  // Reached when Enter refused the name or the folder was blocked. The depth starts at 1 for this
  // folder itself, whose own EndDirectory then goes to Pass and is finished there.
  if (!folder.IsOpen()) {
    path_.resize(here);
    walker_.Abandon(event.serial);
    skipDepth_ = 1;
    return;
  }
  if (root) folder.Lock();
  levels_.push_back({std::move(folder), event.entry.Permissions(), here, {}});
}

void TreeWriter::EndDirectory() {
  Level& level = levels_.back();
  level.folder.SetMode(level.mode);
  if (levels_.size() > 1) path_.resize(level.parentPathLength);
  levels_.pop_back();
  Finish();
}

// Resets the state of one file and opens out_. If the name is refused or blocked, out_ stays
// closed, and HandlePage then goes through the file's pages without writing them.
void TreeWriter::BeginFile(const WalkEvent& event) {
  const bool root = levels_.empty();
  fileParentLength_ = path_.size();
  pagesLeft_ = event.pages;
  fileSize_ = event.entry.Size();
  fileBytes_ = 0;
  endsInHole_ = false;
  pageIndex_ = 0;
  fileProblem_.clear();
  fileDamage_.clear();
  damagedPages_ = 0;
  filled_ = 0;
  if (const platform::FolderHandle* in = Enter(event.entry.Name, event.entry)) {
    const bool link = event.entry.FileType() == kTypeSymlink;
    const unsigned mode = link ? kStandInMode : event.entry.Permissions();
    using Rule = platform::FolderHandle::ModeRule;
    try {
      out_ = in->CreateFile(event.entry.Name, mode, platform::FolderHandle::ReadOnlyFile::Replace,
                            link ? Rule::LessUmask : Rule::Exact);
    } catch (const platform::BlockedEntry& blocked) {
      if (root) throw;
      WarnBlocked(blocked);
    }
  }
  if (pagesLeft_ == 0) EndFile();
}

void TreeWriter::HandlePage(const WalkEvent& event) {
  const bool writing = out_.IsOpen();
  const bool ends = EndsFile(event.page);
  // Every page but the last holds 4096 bytes of the file, the last one what is left.
  auto shareUpTo = [&](std::uint64_t page) { return std::min(fileSize_, page * kPageSize); };
  const std::uint64_t done = shareUpTo(pageIndex_);
  // For a file of 10000 bytes, pages 0 and 1 have a share of 4096 each and page 2 has 10000 - 8192
  // = 1808.
  const auto share = static_cast<std::size_t>(shareUpTo(pageIndex_ + 1) - done);
  auto page = [&] { return "page " + std::to_string(pageIndex_ + 1); };
  auto note = [&](auto&& text) {
    if (writing && fileProblem_.empty()) fileProblem_ = text();
  };
  // A damaged page is its share of zeros (nothing of it where the file ends with it): what
  // it inflates to before the damage cannot be trusted. The file is named once, at its end.
  auto damage = [&](const std::string& why) {
    if (damagedPages_++ == 0)
      fileDamage_ = page() + ": " + why + " (stored at offset " + std::to_string(event.position) + ")";
    // The zeros keep the following pages at their right offsets in the output.
    if (!ends) Put(nullptr, 0, share);
    return ends ? 0 : share;
  };
  std::size_t written = 0;
  if (writing && event.page == PageKind::Overlong) {
    written =
        damage("stored in " + std::to_string(event.stored) + " bytes, more than " + std::to_string(kMaxStoredPage));
  } else if (event.batch != nullptr) {
    if (writing) {
      // Pages are submitted and taken in the same order, so the oldest batch is the one this page
      // lies in. Put copies the bytes out before ReleaseOldest lets the batch be filled again.
      const PageBatch::Page& inflated = pool_.AwaitOldest().pages[event.index];
      if (inflated.failure) std::rethrow_exception(inflated.failure);
      const std::size_t delivered = inflated.result.delivered, kept = std::min(delivered, share);
      if (!inflated.result.damage.empty()) {
        written = damage(inflated.result.damage);
      } else {
        // A page cut off by the end of the image gives what it inflates to and no more.
        written = ends ? kept : share;
        // With a share of 4096 and 4000 bytes delivered, 4000 are copied and 96 zeros follow; a
        // last page with a share of 1808 that delivers 4096 keeps the first 1808.
        Put(event.batch->Inflated(event.index), kept, written);
      }
      if (inflated.result.damage.empty() && delivered != share && !ends)
        note([&] {
          return page() + " inflates to " + std::to_string(delivered) + " bytes instead of " + std::to_string(share) +
                 (delivered < share ? "; the rest of it is written as zeros" : "; the bytes over are left out");
        });
    }
    // Done for unwritten files too: a batch can hold pages of several files, and without the
    // release Acquire would run out of free batches.
    if (event.index + 1 == event.batch->count) pool_.ReleaseOldest();
  } else if (writing && event.page == PageKind::Hole) {
    // A page stored in 0 bytes is a page of zeros, holes flag or not, as the Linux kernel
    // reads it. Holes stay holes on disk: the file reads as zeros there, and they cost no writing.
    Flush();
    fileBytes_ = shareUpTo(pageIndex_ + event.pages);
    out_.Seek(fileBytes_);
    endsInHole_ = true;
  }
  if (ends)
    note([&] {
      return (event.page == PageKind::Backwards ? page() + "'s pointer lies before the page's start"
                                                : "its data runs past the end of the image at " + page()) +
             "; " + std::to_string(done + written) + " of its " + std::to_string(fileSize_) + " bytes are written";
    });
  pageIndex_ += event.pages;
  // A page that ends the file drops the count of those behind it, so EndFile runs now instead of
  // waiting for pages that cannot be read.
  pagesLeft_ = ends ? 0 : pagesLeft_ - event.pages;
  if (pagesLeft_ == 0) EndFile();
}

// Adds n bytes of a page and then zeros up to share. Requires n <= share <= kPageSize; bytes may
// be null when n is 0.
void TreeWriter::Put(const std::uint8_t* bytes, std::size_t n, std::size_t share) {
  if (output_.size() - filled_ < kPageSize) Flush();
  if (n > 0) std::memcpy(output_.data() + filled_, bytes, n);
  if (share > n) std::memset(output_.data() + filled_ + n, 0, share - n);
  filled_ += share;
  fileBytes_ += share;
  endsInHole_ = false;
}

void TreeWriter::EndFile() {
  if (out_.IsOpen()) {
    Flush();
    // Seeking past the end does not lengthen a file, so a hole at the very end needs the size set.
    if (endsInHole_) out_.SetSize(fileBytes_);
    out_.Close();
    // Named once: damage, where there is any, says first that the file is not whole.
    if (damagedPages_ > 0) {
      ++state_.Incomplete;
      const std::string more = damagedPages_ == 1 ? "" : " and " + std::to_string(damagedPages_ - 1) + " more";
      if (damaged_) damaged_(EscapeForMessage(path_), fileDamage_ + more);
    } else if (!fileProblem_.empty()) {
      ReportIncomplete(EscapeForMessage(path_), fileProblem_);
    }
  }
  // Inside a skipped folder BeginFile never ran, so fileParentLength_ does not belong to this file
  // and path_ must be left alone.
  if (skipDepth_ == 0 && !levels_.empty()) path_.resize(fileParentLength_);
  Finish();
}

// Writes a small file in place of a device, FIFO or socket: the entry's size field as 4
// little-endian bytes, so 0x0501 becomes 01 05 00 00. For a device, cramfs keeps the device number
// in that field.
void TreeWriter::WriteSpecial(const WalkEvent& event) {
  const bool root = levels_.empty();
  const std::size_t here = path_.size();
  const std::string name = OutputName(event.entry);
  if (const platform::FolderHandle* in = Enter(name, event.entry)) {
    try {
      std::uint8_t bytes[4];
      StoreLittle32(bytes, event.entry.Size());
      platform::File out = in->CreateFile(name, kStandInMode, platform::FolderHandle::ReadOnlyFile::Replace);
      out.Write(bytes, sizeof bytes);
      out.Close();
    } catch (const platform::BlockedEntry& blocked) {
      if (root) throw;
      WarnBlocked(blocked);
    }
  }
  if (!root) path_.resize(here);
  Finish();
}

std::string TreeWriter::OutputName(const TFSEntry& entry) {
  switch (entry.FileType()) {
    case kTypeDirectory:
    case kTypeRegular:
    case kTypeSymlink: return entry.Name;
    default: return entry.Name + ".dev";
  }
}

// These entries never went through Enter, so path_ is still the folder they lie in and the name is
// joined on for the message.
void TreeWriter::WarnSkipped(const WalkEvent& event) {
  ++state_.Skipped;
  const std::string& name = event.entry.Name;
  switch (event.reason) {
    case SkipReason::InvalidName:
      return Warn("Invalid name", [&] {
        return "skipped the entry named \"" + EscapeForMessage(name) + "\" in " + EscapeForMessage(path_);
      });
    case SkipReason::DirectoryLoop:
      return Warn("Directory loop", [&] {
        return "skipped " + EscapeForMessage(JoinPath(path_, name)) + ": its entry list at " +
               std::to_string(event.position) + " overlaps that of a folder it lies in";
      });
    case SkipReason::RepeatedDirectory:
      return Warn("Repeated directory", [&] {
        return "skipped " + EscapeForMessage(JoinPath(path_, name)) + ": its entry list at " +
               std::to_string(event.position) + " overlaps one extracted already";
      });
  }
}

// Expects path_ to end in the blocked entry's name, so callers run it before they cut path_ back.
void TreeWriter::WarnBlocked(const platform::BlockedEntry& blocked) {
  ++state_.Skipped;
  const bool tooLong = blocked.obstacle() == platform::Obstacle::NameTooLong;
  Warn(tooLong ? "Name too long" : "Blocked entry",
       [&] { return "skipped " + EscapeForMessage(path_) + ": " + blocked.detail(); });
}

void TreeWriter::Flush() {
  out_.Write(output_.data(), filled_);
  filled_ = 0;
}

// Called once for an entry, written or not, when it is done: a folder at its EndDirectory, a file
// at its last page. That keeps the percentage in step with total_.
void TreeWriter::Finish() {
  ++state_.NodeCount;
  if (progress_) progress_(Percent(state_.NodeCount, total_));
}

// Admit comes first, so a report is counted even with no warning_ set; text() runs only for one
// that is shown, which spares building the other messages.
template <typename MakeText>
void TreeWriter::Warn(const std::string& title, MakeText&& text) {
  if (limit_.Admit(title) && warning_) warning_(title, text());
}

// With 8 warnings of one title, 5 were shown and this reports 3 more. Called before the last
// event, it could give too low a count.
void TreeWriter::ReportLeftOut() {
  limit_.ForEachLeftOut([&](const std::string& title, std::uint64_t count) {
    if (warning_) warning_(title, ReportLimit::MoreLikeIt(count));
  });
}

void TreeWriter::ReportIncomplete(const std::string& path, const std::string& reason) {
  ++state_.Incomplete;
  if (incomplete_) incomplete_(path, reason);
}

}  // namespace corvane::vdecsmg
