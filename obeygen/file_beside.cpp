/*
 * Writes a file under a temporary name and renames it into place when complete. TFileBeside
 * creates the temporary file, Output() takes the bytes and Commit() renames; CopyFileBeside goes
 * through all of this for a copy. An open file_ means not yet committed, which is what the
 * destructor goes by.
 */
#include "obeygen/file_beside.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "obeygen/obey_error.h"
#include "platform/path_text.h"

namespace obeygen {
namespace {

using corvane::platform::File;
using corvane::platform::FileKind;
using corvane::platform::PathFromUtf8;

constexpr int kNameTries = 100;

std::string RandomSuffix(std::mt19937& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The array holds 62 characters and a final null, 63 bytes, and the bounds are inclusive, so 61
  // is the last index.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix = ".new-";
  for (int i = 0; i < 8; ++i) suffix += kLetters[pick(random)];
  return suffix;
}

}  // namespace

bool RegularFileAt(const std::string& path) {
  const FileKind kind = InHostWords(path, [&] { return corvane::platform::KindOfEntry(PathFromUtf8(path)); });
  if (kind == FileKind::None) return false;
  if (kind == FileKind::Link)
    throw ObeyError(path + ": is a symbolic link; obeygen writes nothing through a link (remove it first)");
  if (kind != FileKind::Regular) throw ObeyError(path + ": is not a regular file");
  return true;
}

TFileBeside::TFileBeside(std::string target) : target_(std::move(target)) {
  // Called only for its refusals: a missing target and a regular one are both accepted.
  RegularFileAt(target_);
  std::mt19937 random(std::random_device{}());
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = target_ + RandomSuffix(random);
    std::optional<File> file = InHostWords(target_, [&] { return File::CreateNew(PathFromUtf8(name)); });
    if (file) {
      file_ = std::move(*file);
      temporary_ = std::move(name);
      return;
    }
  }
  ThrowErrno(target_, EEXIST);
}

TFileBeside::~TFileBeside() {
  if (!file_.IsOpen()) return;
  // Closed before the removal, since Windows may refuse to remove an open file.
  file_ = File();
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(temporary_), ignored);
}

File TFileBeside::Commit() {
  std::error_code ec;
  std::filesystem::rename(PathFromUtf8(temporary_), PathFromUtf8(target_), ec);
  // After a failed rename file_ stays open, so the destructor still removes the temporary file.
  if (ec) ThrowError(target_, ec);
  return std::exchange(file_, File());
}

void CopyFileBeside(const std::string& from, const std::string& to) {
  // Neither a link nor anything but a regular file is opened, nor waited for.
  std::optional<File> in = InHostWords(from, [&] { return File::OpenReadIfRegular(PathFromUtf8(from)); });
  if (!in) throw ObeyError(from + ": is not a regular file");

  // Made after the source is opened, so a refused source leaves no temporary file. Until Commit, a
  // failure leaves what lies at to untouched.
  TFileBeside out(to);
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = InHostWords(from, [&] { return in->Read(buffer, sizeof buffer); });
    if (got == 0) break;
    InHostWords(to, [&] { out.Output().Write(buffer, got); });
  }
  InHostWords(to, [&] { out.Output().Sync(); });
  File done = out.Commit();
  // Closed explicitly so that an error in closing can name to; the copy already has its final name
  // by then.
  InHostWords(to, [&] { done.Close(); });
}

}  // namespace obeygen
