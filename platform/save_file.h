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
//
// On Windows the new file is made under a temporary name in the folder, with its delete
// disposition set while it is written, so that whatever ends the process it goes when its
// handle closes. At Commit() the disposition is cleared and the file renamed onto the
// target through its handle, relative to the folder's handle (NtSetInformationFile), with
// Ctrl-C cleanup held off across the two calls.

#include <filesystem>
#include <memory>

#include "platform/file.h"

namespace corvane::platform {

class SaveFile {
 public:
  // Unnamed takes the named way by itself where the file system needs it; Named forces it.
  // (Windows always takes its one way.)
  enum class Temporary { Unnamed, Named };

  explicit SaveFile(const std::filesystem::path& target, Temporary temporary = Temporary::Unnamed);
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // Without a Commit() the new file goes and the target stays as it was.
  ~SaveFile();

  // Errors of its calls name the target.
  File& Output() noexcept;
  // Flushes the output, puts it in the target's place and flushes the folder.
  void Commit();

 private:
  struct State;  // the system's own
  std::unique_ptr<State> state_;
};

}  // namespace corvane::platform
