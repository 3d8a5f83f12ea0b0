/*
 * Turns a CRAMFS image into a queue of WalkEvents, keeping its position in members so that the
 * walk can stop and resume between calls. Fill picks each step: pages of the current file come
 * first, then the root if it is still unvisited, then the next entry of the innermost list. Visit
 * sorts an entry by type, entering a directory's list or passing a file to BeginFile, whose pages
 * NextPage then hands out. Pages to be inflated are gathered in a batch from the pool, which the
 * Page events point into.
 */
#include "vdecsmg/cramfs_walker.h"

#include <algorithm>
#include <utility>

namespace corvane::vdecsmg {

// size_ is an end offset, not a length: start 4096 and end 10000 in a file of 8000 bytes give
// 8000. The two read buffers split one allocation, so windows_ must be declared before them, and
// file_ before all that use it.
ImageAndBuffers::ImageAndBuffers(const std::filesystem::path& path, std::uint64_t start, std::uint64_t end)
    : file_(platform::File::OpenRead(path)),
      start_(start),
      size_(std::min(end, file_.Size())),
      windows_(std::make_unique_for_overwrite<std::uint8_t[]>(kListWindowSize + kTableWindowSize)),
      output_(std::make_unique_for_overwrite<std::uint8_t[]>(kOutputSize)),
      lists_(file_, size_, {windows_.get(), kListWindowSize}),
      tables_(file_, size_, {windows_.get() + kListWindowSize, kTableWindowSize}) {}

void AppendPathName(std::string& path, const std::string& name) {
  // The host's own separator: a path in a message reads as the user's others do.
  constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  // An empty path gets no separator, as that would turn a relative name into an absolute one.
  if (!path.empty() && path.back() != '/' && path.back() != kSeparator) path += kSeparator;
  path += name;
}

std::string JoinPath(const std::string& parent, const std::string& name) {
  std::string path = parent;
  AppendPathName(path, name);
  return path;
}

namespace {

WalkEvent EventOf(WalkEvent::Kind kind, TFSEntry entry = {}) {
  WalkEvent event;
  event.kind = kind;
  event.entry = std::move(entry);
  return event;
}

}  // namespace

CramfsWalker::CramfsWalker(const ExtractionState& state, ImageAndBuffers& image, PagePool& pool, TFSEntry root)
    : state_(state),
      pool_(pool),
      root_(std::move(root)),
      lists_(image.Lists(), state.CramfsBase),
      pointers_(image.Tables(), state.CramfsBase) {}

void CramfsWalker::Fill(std::deque<WalkEvent>& events, std::size_t room) {
  // Runs on every way out of Fill, the early return included. Clearing batch_ first keeps a later
  // call from adding pages to a batch already submitted.
  struct SubmitOnReturn {
    CramfsWalker& walker;
    ~SubmitOnReturn() {
      if (std::exchange(walker.batch_, nullptr) != nullptr) walker.pool_.Submit();
    }
  } submit{*this};
  try {
    // Room is tested between steps, and one step can add three events (Directory, BeyondEof,
    // EndDirectory), so the queue may end up two over.
    while (!done_ && events.size() < room) {
      if (file_.next < file_.pages) {
        // A false return has changed neither events nor file_.next, so the next Fill tries the
        // same page again.
        if (!NextPage(events)) return;
      } else if (!rootVisited_) {
        rootVisited_ = true;
        Visit(std::move(root_), true, events);
      } else if (lists_.Empty()) {
        done_ = true;
      } else {
        // A list that is cut short ends where its last whole entry does.
        TFSEntry child;
        const Lists::Step step = lists_.Next(child);
        if (step == Lists::Step::Entry) {
          Visit(std::move(child), false, events);
        } else {
          if (step == Lists::Step::PastImageEnd) {
            WalkEvent cut = EventOf(WalkEvent::Kind::ListPastEnd);
            // Must be read before Leave, which pops the list it refers to.
            cut.position = lists_.NextPosition();
            events.push_back(std::move(cut));
          }
          lists_.Leave();
          events.push_back(EventOf(WalkEvent::Kind::EndDirectory));
        }
      }
    }
  } catch (...) {
    // Queued behind the events already found, so the caller meets the error in walk order.
    WalkEvent failure = EventOf(WalkEvent::Kind::Failure);
    failure.error = std::current_exception();
    events.push_back(std::move(failure));
    done_ = true;
  }
}

// Open lists nest, so all those deeper than the match lie inside it: with serials 0, 3 and 5 open,
// abandoning 3 marks 3 and 5. A serial whose list is no longer open marks nothing.
void CramfsWalker::Abandon(std::uint64_t serial) noexcept {
  std::size_t depth = 0;
  while (depth < lists_.Depth() && lists_.TagAt(depth).serial != serial) ++depth;
  for (; depth < lists_.Depth(); ++depth) lists_.TagAt(depth).abandoned = true;
}

void CramfsWalker::Visit(TFSEntry entry, bool isRoot, std::deque<WalkEvent>& events) {
  if (!isRoot && !IsSafeName(entry.Name)) {
    WalkEvent skipped = EventOf(WalkEvent::Kind::Skipped, std::move(entry));
    skipped.reason = SkipReason::InvalidName;
    events.push_back(std::move(skipped));
    return;
  }
  switch (entry.FileType()) {
    case kTypeDirectory: {
      // Taken now because entry is moved into an event before these are used.
      const std::uint64_t position = state_.CramfsBase + entry.DataOffset();
      const std::uint32_t size = entry.Size();
      const Lists::Guard guard = lists_.Check(entry);
      if (guard != Lists::Guard::Fresh) {
        // A skipped directory takes no serial and gets no EndDirectory.
        WalkEvent skipped = EventOf(WalkEvent::Kind::Skipped, std::move(entry));
        skipped.reason = guard == Lists::Guard::Loop ? SkipReason::DirectoryLoop : SkipReason::RepeatedDirectory;
        skipped.position = position;
        events.push_back(std::move(skipped));
        return;
      }
      const EntryWords words = entry;
      WalkEvent directory = EventOf(WalkEvent::Kind::Directory, std::move(entry));
      directory.serial = serials_++;
      events.push_back(std::move(directory));
      if (position > state_.ImageFileSize) {
        WalkEvent beyond = EventOf(WalkEvent::Kind::BeyondEof);
        beyond.position = position;
        events.push_back(std::move(beyond));
      }
      // An empty list is never entered: Enter files lists by offset, so it could replace the
      // record of a real list starting there.
      if (size == 0) {
        events.push_back(EventOf(WalkEvent::Kind::EndDirectory));
        return;
      }
      // The new list inherits the mark of its parent, which is still innermost while the arguments
      // are evaluated.
      lists_.Enter(words, {serials_ - 1, Abandoned()});
      return;
    }
    case kTypeRegular:
    case kTypeSymlink: BeginFile(std::move(entry), events); return;
    default: events.push_back(EventOf(WalkEvent::Kind::Special, std::move(entry))); return;
  }
}

void CramfsWalker::BeginFile(TFSEntry entry, std::deque<WalkEvent>& events) {
  // Without pages to hand out, both counters stay 0 and Fill goes straight on to the next entry.
  file_ = {};
  if (entry.PageCount() > 0 && !Abandoned()) {
    pointers_.Open(entry);
    file_.pages = pointers_.Pages();
  }
  WalkEvent file = EventOf(WalkEvent::Kind::File, std::move(entry));
  file.pages = file_.pages;
  events.push_back(std::move(file));
}

bool CramfsWalker::NextPage(std::deque<WalkEvent>& events) {
  WalkEvent page = EventOf(WalkEvent::Kind::Page);
  page.pages = 1;
  const PagePlace place = pointers_.Page(file_.next);
  page.page = place.kind;
  page.position = place.kind == PageKind::NoPointer ? place.pointer : place.start;
  if (place.kind == PageKind::Hole) {
    // A run of holes is one event: a file of 16 MiB of holes costs one, not 4096.
    while (file_.next + page.pages < file_.pages && pointers_.Page(file_.next + page.pages).kind == PageKind::Hole)
      ++page.pages;
  } else if (place.kind == PageKind::Stored || place.kind == PageKind::PastEnd || place.kind == PageKind::Overlong) {
    // What is there of a page that runs past the end is still inflated; nothing follows it.
    // Only what lies before the end is read: behind an image inside a file lie other bytes.
    const std::uint64_t end = state_.ImageFileSize;
    // Both ends are clamped so the subtraction cannot wrap: with the image ending at 10000, a page
    // from 9000 to 12000 has 1000 bytes, one from 11000 to 12000 has 0.
    page.stored =
        place.kind == PageKind::PastEnd ? std::min(place.end, end) - std::min(place.start, end) : place.Stored();
    if (place.kind != PageKind::Overlong && !Abandoned()) {
      if (batch_ == nullptr && (batch_ = pool_.Acquire()) == nullptr) return false;
      page.batch = batch_;
      page.index = batch_->count++;
      batch_->pages[page.index] = {page.position, static_cast<std::size_t>(page.stored), {}, nullptr};
      // A full batch goes to the pool at once, and the next page to be inflated acquires another.
      if (batch_->count == PageBatch::kPages) {
        batch_ = nullptr;
        pool_.Submit();
      }
    }
  }
  const std::uint64_t count = page.pages;
  events.push_back(std::move(page));
  // The Linux kernel cannot read a page whose pointer runs backwards, nor what follows it.
  file_.next = EndsFile(place.kind) ? file_.pages : file_.next + count;
  return true;
}

}  // namespace corvane::vdecsmg
