#pragma once
// Writes a finished product beside its target and puts it in place on Commit(), so a
// failed save never destroys the file it replaces. The new file is flushed to disk before
// it takes the target's name and the folder after, so a power cut leaves the old file or
// the new one.
//
// The target's folder is opened once, by handle, and everything after happens in it: a
// symbolic link standing at the target (dangling or not) is refused, never written
// through or replaced, as is a folder, FIFO or socket. A device is written in place:
// there is nothing beside it to swap.
//
// The new file has no name while it is written (O_TMPFILE), so whatever ends the process
// meanwhile, a signal or a crash, leaves nothing behind. When complete it gets a temporary
// name and is renamed onto the target at once, with the signals of this thread held
// across the two calls. Where the file system cannot make a file without a name, it is
// written under a temporary name from the start, removed on every error path and when
// SIGINT, SIGTERM or SIGHUP ends the process. Temporary names fit wherever the target's
// name does, also a name of 255 bytes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/output_folder.h"
#include "platform/signal_cleanup.h"

namespace corvane::platform {

class SaveFile {
 public:
  // Unnamed takes the named way by itself where the file system needs it; Named forces it.
  enum class Temporary { Unnamed, Named };

  explicit SaveFile(const std::filesystem::path& target, Temporary temporary = Temporary::Unnamed);
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // Without a Commit() the new file goes and the target stays as it was.
  ~SaveFile();

  // Errors of its calls name the target.
  File& Output() noexcept { return file_; }
  // Flushes the output, puts it in the target's place and flushes the folder.
  void Commit();

 private:
  void OpenInPlace();
  bool OpenUnnamed(mode_t keepMode);
  void OpenNamed(mode_t keepMode);
  // Gives the unnamed output a temporary name in the folder.
  void LinkIn();
  std::string TemporaryName() const;

  std::filesystem::path target_;
  std::string name_;
  OutputFolder folder_;
  File file_;
  std::string temporary_;  // the output's name in the folder; empty while it has none
  std::optional<RemoveOnSignal> removeOnSignal_;
  bool inPlace_ = false;
  bool done_ = false;
};

}  // namespace corvane::platform
