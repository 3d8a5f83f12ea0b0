#include "vdecsmg/tree_writer.h"

#include <cstring>
#include <system_error>

#include "platform/escape.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::vdecsmg {
namespace {

using platform::EscapeForMessage;

// Extracted links and special entries are stand-in files: an ordinary new file's mode.
constexpr unsigned kStandInMode = 0666;

std::size_t AbsoluteLength(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute =
      folder.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(folder, error);
  return error ? folder.size() : absolute.string().size();
}

}  // namespace

TreeWriter::TreeWriter(ExtractionState& state, const std::filesystem::path& image, std::uint32_t total,
                       PagePool& pool, CramfsWalker& walker, std::span<std::uint8_t> output,
                       const ProgressFn& progress, const WarningFn& warning)
    : state_(state),
      image_(image),
      total_(total),
      pool_(pool),
      walker_(walker),
      output_(output),
      progress_(progress),
      warning_(warning),
      parent_(platform::OutputFolder::OpenChosen(state.OutputRoot)) {}

void TreeWriter::Handle(WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  if (event.kind == Kind::Failure) std::rethrow_exception(event.error);
  if (event.kind == Kind::Page) return HandlePage(event);
  if (skipDepth_ > 0) return Pass(event);
  switch (event.kind) {
    case Kind::Directory: return BeginDirectory(event);
    case Kind::EndDirectory: return EndDirectory();
    case Kind::File: return BeginFile(event);
    case Kind::Special: return WriteSpecial(event);
    case Kind::Skipped:
      WarnSkipped(event);
      return Finish();
    case Kind::BeyondEof: return Warn("Read Beyond EOF", std::to_string(event.position) + " " + EscapeForMessage(path_));
    case Kind::Page:
    case Kind::Failure: return;
  }
}

// Inside a directory that is not written: its entries count, nothing else happens.
void TreeWriter::Pass(const WalkEvent& event) {
  switch (event.kind) {
    case WalkEvent::Kind::Directory: ++skipDepth_; return;
    case WalkEvent::Kind::EndDirectory:
      --skipDepth_;
      return Finish();
    case WalkEvent::Kind::File:
      pagesLeft_ = event.pages;
      if (pagesLeft_ == 0) Finish();
      return;
    case WalkEvent::Kind::Special:
    case WalkEvent::Kind::Skipped: return Finish();
    default: return;
  }
}

const platform::OutputFolder* TreeWriter::Enter(const std::string& name) {
  if (levels_.empty()) {
    path_ = JoinPath(state_.OutputRoot, name);
    printedPrefix_ = path_.size() - name.size();
    absolutePrefix_ = JoinPath(std::string(AbsoluteLength(state_.OutputRoot), 'x'), name).size() - name.size();
    written_ = path_;
    return &parent_;
  }
  AppendPathName(path_, name);
  if (path_.size() - printedPrefix_ + absolutePrefix_ >= kHostPathMax) {
    Warn("Path Too Long", "skipped " + EscapeForMessage(path_) + ": the path is longer than the " +
                              std::to_string(kHostPathMax) + " bytes this system takes");
    return nullptr;
  }
  return &levels_.back().folder;
}

void TreeWriter::BeginDirectory(const WalkEvent& event) {
  const bool root = levels_.empty();
  const std::size_t here = path_.size();
  const platform::OutputFolder* in = Enter(event.entry.Name);
  platform::OutputFolder folder;
  if (in != nullptr) {
    try {
      // Made writable for the walk; it gets the image's mode when its entries are written.
      folder = in->WorkFolder(event.entry.Name);
    } catch (const platform::BlockedEntry& blocked) {
      if (root) throw;  // the output root itself: nothing is written at all
      WarnBlocked(blocked);
    }
  }
  if (!folder.IsOpen()) {
    path_.resize(here);
    walker_.Abandon(event.serial);
    skipDepth_ = 1;
    return;
  }
  if (root) folder.Lock();
  levels_.push_back({std::move(folder), event.entry.Permissions(), here});
}

void TreeWriter::EndDirectory() {
  Level& level = levels_.back();
  level.folder.SetMode(level.mode);
  if (levels_.size() > 1) path_.resize(level.parentPathLength);
  levels_.pop_back();
  Finish();
}

void TreeWriter::BeginFile(const WalkEvent& event) {
  const bool root = levels_.empty();
  fileParentLength_ = path_.size();
  pagesLeft_ = event.pages;
  filled_ = 0;
  if (const platform::OutputFolder* in = Enter(event.entry.Name)) {
    const bool link = event.entry.FileType() == kTypeSymlink;
    const unsigned mode = link ? kStandInMode : event.entry.Permissions();
    using Rule = platform::OutputFolder::ModeRule;
    try {
      out_ = in->CreateFile(event.entry.Name, mode, platform::OutputFolder::ReadOnlyFile::Replace,
                            link ? Rule::LessUmask : Rule::Exact);
    } catch (const platform::BlockedEntry& blocked) {
      if (root) throw;
      WarnBlocked(blocked);
    }
  }
  if (pagesLeft_ == 0) EndFile();
}

void TreeWriter::HandlePage(const WalkEvent& event) {
  if (out_.IsOpen() && event.stored > kMaxStoredPage) {
    Flush();
    ThrowDamage(event.position, "a page stored in " + std::to_string(event.stored) + " bytes, more than " +
                                    std::to_string(kMaxStoredPage));
  }
  if (event.batch != nullptr) {
    if (out_.IsOpen()) {
      const PageBatch::Page& page = pool_.Await(event.batch).pages[event.index];
      if (page.failure) std::rethrow_exception(page.failure);
      if (!page.result.damage.empty()) {
        Flush();
        ThrowDamage(event.position, page.result.damage);
      }
      if (output_.size() - filled_ < kPageSize) Flush();
      std::memcpy(output_.data() + filled_, event.batch->Inflated(event.index), page.result.delivered);
      filled_ += page.result.delivered;
    }
    if (event.index + 1 == event.batch->count) pool_.Release(event.batch);
  }
  if (--pagesLeft_ == 0) EndFile();
}

void TreeWriter::EndFile() {
  if (out_.IsOpen()) {
    Flush();
    out_.Close();
  }
  if (skipDepth_ == 0 && !levels_.empty()) path_.resize(fileParentLength_);
  Finish();
}

void TreeWriter::WriteSpecial(const WalkEvent& event) {
  const bool root = levels_.empty();
  const std::size_t here = path_.size();
  const std::string name = event.entry.Name + ".dev";
  if (const platform::OutputFolder* in = Enter(name)) {
    try {
      std::uint8_t bytes[4];
      StoreLittle32(bytes, event.entry.Size());
      platform::File out = in->CreateFile(name, kStandInMode, platform::OutputFolder::ReadOnlyFile::Replace);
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

void TreeWriter::WarnSkipped(const WalkEvent& event) {
  const std::string& name = event.entry.Name;
  switch (event.reason) {
    case SkipReason::InvalidName:
      return Warn("Invalid Name",
                  "skipped the entry named \"" + EscapeForMessage(name) + "\" in " + EscapeForMessage(path_));
    case SkipReason::DirectoryLoop:
      return Warn("Directory Loop", "skipped " + EscapeForMessage(JoinPath(path_, name)) + ": its entry list at " +
                                        std::to_string(event.position) + " is that of a folder it lies in");
    case SkipReason::RepeatedDirectory:
      return Warn("Repeated Directory", "skipped " + EscapeForMessage(JoinPath(path_, name)) +
                                            ": its entry list at " + std::to_string(event.position) +
                                            " was extracted already");
  }
}

void TreeWriter::WarnBlocked(const platform::BlockedEntry& blocked) {
  const bool tooLong = blocked.obstacle() == platform::Obstacle::NameTooLong;
  Warn(tooLong ? "Name Too Long" : "Blocked Entry", "skipped " + EscapeForMessage(path_) + ": " + blocked.detail());
}

void TreeWriter::Flush() {
  out_.Write(output_.data(), filled_);
  filled_ = 0;
}

void TreeWriter::ThrowDamage(std::uint64_t position, const std::string& reason) {
  throw CramfsDataError("Damaged compressed data in " + EscapeForMessage(image_.string()) + " at offset " +
                        std::to_string(position) + " (" + reason + ") while writing " + EscapeForMessage(path_));
}

void TreeWriter::Finish() {
  ++state_.NodeCount;
  if (progress_) progress_(Percent(state_.NodeCount, total_));
}

void TreeWriter::Warn(const std::string& title, const std::string& text) {
  if (warning_) warning_(title, text);
}

}  // namespace corvane::vdecsmg
