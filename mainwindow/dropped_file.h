#pragma once
// What a file dropped on the window asks for: an .sbf file is opened, an .smg image is
// added. Anything else, several files at once, or a file that is not local is refused
// while it is still being dragged.

#include <QString>
#include <optional>

class QMimeData;

namespace corvane::mainwindow {

struct DroppedFile {
  enum class Kind { Sbf, Smg };
  Kind kind;
  QString path;
};

std::optional<DroppedFile> FileToDrop(const QMimeData* data);

}  // namespace corvane::mainwindow
