#include "obeygen/obey_file.h"

#include <gtest/gtest.h>

#include <string>

#include "obey_tree.h"
#include "obeygen/obey_error.h"
#include "support/temp_dir.h"

namespace obeygen {
namespace {

using corvane::test::TempDir;
using test::ReadText;

TEST(ObeyFile, LinesEndInCrLfAndSurviveTheBuffer) {
  // Lines of several lengths, together well past one buffer, one of them longer than it.
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i) + std::string(i % 37, 'x'));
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
    EXPECT_EQ(std::string(e.what()), path + ": No such file or directory");
  }
  EXPECT_FALSE(file.IsOpen());
}

TEST(ObeyFile, AFullDiskIsReportedAtCloseAndWhenTheBufferFills) {
  {
    TObeyFile file;
    file.Create("/dev/full");
    file.WriteLine("rofsname=CG33.smg");
    try {
      file.Close();
      ADD_FAILURE() << "closed";
    } catch (const ObeyError& e) {
      EXPECT_EQ(std::string(e.what()), "/dev/full: No space left on device");
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NO_THROW(file.Close());
  }
  {
    TObeyFile file;
    file.Create("/dev/full");
    std::string line(1000, 'x');
    bool failed = false;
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

}  // namespace
}  // namespace obeygen
