#pragma once
// Writes a finished product to a temporary file beside the target and renames it
// into place on Commit(), so a failed save never destroys the file it replaces. The
// temporary file is flushed to disk before the rename and the folder after it, so a
// power cut leaves the old file or the new one; it is removed on every error path and
// when SIGINT, SIGTERM or SIGHUP ends the process.
// A target that exists but is not a regular file (a device, a pipe) is written
// in place: there is nothing beside it to swap.

#include <filesystem>
#include <optional>

#include "platform/file.h"
#include "platform/signal_cleanup.h"

namespace corvane::platform {

class SaveFile {
 public:
  explicit SaveFile(const std::filesystem::path& target);
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // Without a Commit() the temporary file is removed and the target stays as it was.
  ~SaveFile();

  File& Output() noexcept { return file_; }
  // The file being written: the temporary file, or the target itself when written in place.
  const std::filesystem::path& WorkingPath() const noexcept { return working_; }
  // Closes the output (reopen it with File::OpenWrite(WorkingPath()) for late patches).
  void CloseOutput() { file_.Close(); }
  // Flushes and closes the output, moves it onto the target and flushes the folder.
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path working_;
  File file_;
  std::optional<RemoveOnSignal> removeOnSignal_;
  bool in_place_ = false;
  bool done_ = false;
};

}  // namespace corvane::platform
