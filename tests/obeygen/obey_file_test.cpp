/*
 * Tests the buffered writer of the list file against real files in a scratch folder. The writer is
 * used in the order Create, WriteLine, Close. Lines gather in a buffer, so a failed write may show
 * up in a later WriteLine or in Close, and the file is read back only after Close. Failures arrive
 * as ObeyError, whose text is the path, a colon and the reason.
 */
#include "obeygen/obey_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "obey_tree.h"
#include "obeygen/obey_error.h"
#include "support/host.h"
#include "support/temp_dir.h"

namespace obeygen {
namespace {

namespace fs = std::filesystem;
using corvane::test::TempDir;
using test::ReadText;

TEST(ObeyFile, LinesEndInCrLfAndSurviveTheBuffer) {
  // Lines of several lengths, together well past one buffer, one of them longer than it.
  std::vector<std::string> lines;
  // The padding of 0 to 36 letters varies the line lengths, so that the ends of the buffer fall at
  // different places within lines.
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i) + std::string(i % 37, 'x'));
  // This line cannot fit into the buffer even when it is empty.
  lines.push_back(std::string(TObeyFile::kBufferSize + 10, 'L'));
  lines.push_back("");
  lines.push_back("last");

  TempDir tmp;
  TObeyFile file;
  file.Create((tmp / "out.obey").string());
  std::string expected;
  for (const auto& line : lines) {
    file.WriteLine(line);
    expected += line + "\r\n";
  }
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadText(tmp / "out.obey"), expected);
}

TEST(ObeyFile, CreateReplacesAnOldFile) {
  TempDir tmp;
  // The old content is much longer than the new, so anything left of it would show after "new".
  corvane::test::WriteText(tmp / "out.obey", std::string(1000, 'o'));
  TObeyFile file;
  file.Create((tmp / "out.obey").string());
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(ReadText(tmp / "out.obey"), "new\r\n");
}

TEST(ObeyFile, CreateInAMissingFolderFails) {
  TempDir tmp;
  TObeyFile file;
  std::string path = (tmp / "no" / "out.obey").string();
  try {
    file.Create(path);
    ADD_FAILURE() << "created";
  } catch (const ObeyError& e) {
#ifdef _WIN32
    // In Windows' words: ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(std::string(e.what()), path + ": " + std::system_category().message(3));
#else
    // The message names the whole path asked for, not the folder that is missing.
    EXPECT_EQ(std::string(e.what()), path + ": No such file or directory");
#endif
  }
  EXPECT_FALSE(file.IsOpen());
}

TEST(ObeyFile, AFullDiskIsReportedAtCloseAndWhenTheBufferFills) {
  CORVANE_LINUX_ONLY(corvane::test::kNoDevFull);
  TempDir tmp;
  const std::string path = (tmp / "out.obey").string();
  {
    TObeyFile file;
    file.Create(path);
    ASSERT_TRUE(test::FillDiskUnder(path));
    // This short line fits into the buffer, so WriteLine succeeds and the full disk comes to light
    // in Close.
    file.WriteLine("rofsname=CG33.smg");
    try {
      file.Close();
      ADD_FAILURE() << "closed";
    } catch (const ObeyError& e) {
      EXPECT_EQ(std::string(e.what()), path + ": No space left on device");
    }
    // A failed Close still ends the use of the file, and closing once more is harmless: the error
    // is reported once.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NO_THROW(file.Close());
  }
  {
    TObeyFile file;
    file.Create(path);
    ASSERT_TRUE(test::FillDiskUnder(path));
    std::string line(1000, 'x');
    bool failed = false;
    // Writes at most about two buffers' worth, counting 1002 bytes for a line with its CR LF. The
    // buffer has to be written out on the way, so the error must come from some WriteLine.
    for (std::size_t written = 0; written < 2 * TObeyFile::kBufferSize && !failed; written += line.size() + 2) {
      try {
        file.WriteLine(line);
      } catch (const ObeyError&) {
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    // What could not go out is still owed, so the close reports it too.
    EXPECT_THROW(file.Close(), ObeyError);
  }
}

// Whatever lies at the name, nothing is written anywhere but at the name itself, and
// nothing is left beside it.
TEST(ObeyFile, CreateRefusesALinkOrAnythingButAFile) {
  // make puts something at the name to be created; outside is a neighbouring folder with the file
  // "victim", which a followed link would overwrite.
  struct Case {
    const char* what;
    void (*make)(const fs::path& at, const fs::path& outside);
    const char* words;
    const char* linuxOnly;  // why the case needs Linux; null when it runs everywhere
  } cases[] = {
      {"a link to a file",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "victim", at); },
       "is a symbolic link; obeygen writes nothing through a link (remove it first)", corvane::test::kNoLinks},
      {"a dangling link",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "new.obey", at); },
       "is a symbolic link; obeygen writes nothing through a link (remove it first)", corvane::test::kNoLinks},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "is not a regular file",
       nullptr},
      {"a FIFO", [](const fs::path& at, const fs::path&) { corvane::test::MakeFifo(at, 0644); },
       "is not a regular file", corvane::test::kNoFifos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.linuxOnly != nullptr) {
      std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
      continue;
    }
#endif
    TempDir tmp;
    fs::create_directories(tmp / "work");
    fs::create_directories(tmp / "outside");
    corvane::test::WriteText(tmp / "outside" / "victim", "the user's file");
    const fs::path at = tmp / "work" / "out.obey";
    c.make(at, tmp / "outside");
    TObeyFile file;
    try {
      file.Create(at.string());
      ADD_FAILURE() << "created";
    } catch (const ObeyError& e) {
      EXPECT_EQ(std::string(e.what()), at.string() + ": " + c.words);
    }
    EXPECT_FALSE(file.IsOpen());
    // A link that was followed would show here as a changed victim, or in the next check as a new
    // file at the dangling link's target.
    EXPECT_EQ(ReadText(tmp / "outside" / "victim"), "the user's file");
    EXPECT_FALSE(fs::exists(tmp / "outside" / "new.obey"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp / "work")) names.push_back(entry.path().filename().string());
    // The one name left is the thing planted there, so a refused Create leaves no helper file in
    // the folder.
    EXPECT_EQ(names, std::vector<std::string>{"out.obey"});
  }
}

}  // namespace
}  // namespace obeygen
