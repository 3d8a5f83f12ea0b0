// Folders that fight back: links in loops and out of the tree, entries that vanish or
// change while they are packed, targets that are no files. Every failure is a clear
// error and leaves the target as it was, with nothing beside it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <thread>

#include "cramfs_pack/folder_handles.h"
#include "cramfs_pack/identical_data.h"
#include "cramfs_pack/pack_error.h"
#include "cramfs_pack/source_walk.h"
#include "pack_fixture.h"
#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "support/host.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Packs with a progress callback that changes the tree once, when the data begins
// (after the walk). Returns the error's text ("" when it packs).
std::string PackWhileChanging(const fs::path& folder, const fs::path& image, const std::function<void()>& change) {
  bool changed = false;
  try {
    cramfs_pack::PackCramfsImage(
        folder, image, {},
        [&](int) {
          if (!std::exchange(changed, true)) change();
        },
        nullptr);
  } catch (const platform::IoError& e) {
    return e.Describe();
  } catch (const cramfs_pack::PackError& e) {
    return e.what();
  }
  return "";
}

TEST(PackHostile, LinksAreStoredAsLinksAndNeverFollowed) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  fs::create_directories(dir / "src" / "sub");
  WriteText(dir / "src" / "sub" / "file", "inside");
  fs::create_symlink("b", dir / "src" / "a");
  fs::create_symlink("a", dir / "src" / "b");
  fs::create_symlink("self", dir / "src" / "self");
  fs::create_symlink("..", dir / "src" / "sub" / "up");
  fs::create_symlink("/", dir / "src" / "root of the host");
  fs::create_symlink("/etc/passwd", dir / "src" / "passwd");

  PackRecording(dir / "src", dir / "image.smg");

  EXPECT_EQ(FsckCheck(dir / "image.smg"), 0);
  vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "image.smg");
  EXPECT_EQ(DiffFacts(WithoutFileContents(FactsOnDisk(dir / "src")), FactsInImage(dir / "image.smg")), "");
  EXPECT_EQ(listing.entries.size(), 9u);
}

TEST(PackHostile, EntriesThatChangeWhilePackedAreErrors) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  struct Case {
    const char* what;
    std::function<void(const fs::path& src)> change;
    std::string message;  // after the source folder's path
  };
  const Case cases[] = {
      {"a folder vanishes", [](const fs::path& src) { fs::remove_all(src / "sub"); }, "File not found: ${src}/sub"},
      {"a file vanishes", [](const fs::path& src) { fs::remove(src / "sub" / "big"); },
       "File not found: ${src}/sub/big"},
      {"a file shrinks", [](const fs::path& src) { fs::resize_file(src / "sub" / "big", 5000); },
       "${src}/sub/big shrank while it was packed"},
      {"a file grows", [](const fs::path& src) { fs::resize_file(src / "sub" / "big", 200000); },
       "${src}/sub/big grew while it was packed"},
      {"a FIFO takes a file's place",
       [](const fs::path& src) {
         fs::remove(src / "sub" / "big");
         test::MakeFifo(src / "sub" / "big", 0644);
       },
       "${src}/sub/big is no longer a regular file (it changed while it was packed)"},
      {"a link takes a file's place",
       [](const fs::path& src) {
         fs::remove(src / "sub" / "big");
         fs::create_symlink("/etc/passwd", src / "sub" / "big");
       },
       "${src}/sub/big is no longer a regular file (it changed while it was packed)"},
      {"a link takes a folder's place",
       [](const fs::path& src) {
         fs::rename(src / "sub", src / "elsewhere");
         fs::create_symlink("elsewhere", src / "sub");
       },
       "${src}/sub is no longer a folder (it changed while it was packed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "src" / "sub");
    WriteAll(dir / "src" / "sub" / "big", Pattern(100000, 3));
    fs::create_directories(dir / "out");
    WriteText(dir / "out" / "image.smg", "old image");

    std::string message = PackWhileChanging(dir / "src", dir / "out" / "image.smg", [&] { c.change(dir / "src"); });

    std::string expected = c.message;
    expected.replace(expected.find("${src}"), 6, (dir / "src").string());
    EXPECT_EQ(message, expected);
    EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{"image.smg"});
    EXPECT_EQ(ReadAll(dir / "out" / "image.smg"), Text("old image"));
  }
}

// Sets a file's modification time to t seconds since the epoch.
void SetModified(const fs::path& file, std::time_t t) {
  fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

// A file written to while its pages are read, its size kept, so that only its times or
// its inode tell. With one thread the first report of progress past 0 comes when the
// first batch of pages is handed back, which happens once the second batch has been read
// and before the rest of the file is: the change lands in the middle of the file, every
// run. Its bytes would go into the image half old, half new.
TEST(PackHostile, AFileRewrittenWhileItIsReadIsAnError) {
  constexpr std::size_t kSize = 2 << 20;
  constexpr std::time_t kLongAgo = 1000000000;
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> change;
    const char* linuxOnly = nullptr;  // why the case needs Linux
  };
  const Case cases[] = {
      {"rewritten in place", [](const fs::path& file) { WriteAll(file, Pattern(kSize, 9)); }},
      // Only the inode's change time tells, as after cp -p or rsync -t.
      {"rewritten with its time put back",
       [](const fs::path& file) {
         WriteAll(file, Pattern(kSize, 9));
         SetModified(file, kLongAgo);
       }},
      {"replaced by a file of the same size and time",
       [](const fs::path& file) {
         const fs::path other = file.parent_path() / "other";
         WriteAll(other, Pattern(kSize, 9));
         SetModified(other, kLongAgo);
         fs::rename(other, file);
       },
       "Windows renames no file over one that is open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.linuxOnly != nullptr) {
      std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
      continue;
    }
#endif
    TempDir dir;
    fs::create_directories(dir / "src" / "sub");
    const fs::path big = dir / "src" / "sub" / "big";
    WriteAll(big, Pattern(kSize, 3));
    // A time the change cannot have, however coarse the file system's clock.
    SetModified(big, kLongAgo);
    fs::create_directories(dir / "out");
    WriteText(dir / "out" / "image.smg", "old image");

    cramfs_pack::PackOptions options;
    options.threads = 1;
    int changedAt = -1;
    std::string message;
    try {
      cramfs_pack::PackCramfsImage(
          dir / "src", dir / "out" / "image.smg", options,
          [&](int percent) {
            if (percent > 0 && changedAt < 0) {
              changedAt = percent;
              c.change(big);
            }
          },
          nullptr);
    } catch (const cramfs_pack::PackError& e) {
      message = e.what();
    }
    EXPECT_GT(changedAt, 0);
    EXPECT_LT(changedAt, 50) << "the change came after most of the file was read";
    EXPECT_EQ(message, big.string() +
                           " changed while it was packed: what was read of it may mix old and new bytes; pack again "
                           "when nothing writes to it");
    EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{"image.smg"});
    EXPECT_EQ(ReadAll(dir / "out" / "image.smg"), Text("old image"));
  }
}

// Files of one size are read to find those with the same bytes before any page is
// packed; one written to since the walk is no longer the file the walk found, and may
// not lend its data to another entry or take another's.
TEST(PackHostile, AFileChangedBeforeItIsComparedWithItsTwinIsAnError) {
  for (const char* changed : {"a", "b"}) {
    SCOPED_TRACE(changed);
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteAll(dir / "src" / "a", Pattern(9000, 1));
    WriteAll(dir / "src" / "b", Pattern(9000, 1));
    SetModified(dir / "src" / changed, 1000000000);
    cramfs_pack::PackTree tree = cramfs_pack::WalkSourceFolder(dir / "src", nullptr);
    WriteAll(dir / "src" / changed, Pattern(9000, 2));
    cramfs_pack::FolderHandles folders(tree, dir / "src");
    try {
      cramfs_pack::FindIdenticalData(tree, tree.DepthFirstOrder(), folders);
      ADD_FAILURE() << "compared";
    } catch (const cramfs_pack::PackError& e) {
      EXPECT_EQ(std::string(e.what()).rfind((dir / "src" / changed).string() + " changed while it was packed", 0), 0u)
          << e.what();
    }
  }
}

TEST(PackHostile, FoldersVanishingDuringTheWalkGiveAnErrorOrAnImageNeverAPart) {
  // A second thread makes and removes folders while packs run; whichever moment a pack
  // meets, it must end in a sound image or a file error, never in a partial image. Packs
  // run until some have met a vanishing folder and some have come through, so that both
  // ends are seen every run (about one pack in ten meets one).
  TempDir dir;
  fs::create_directories(dir / "src");
  for (int i = 0; i < 20; ++i) WriteAll(dir / "src" / Numbered("f", i), Pattern(3000, static_cast<std::uint8_t>(i)));
  fs::create_directories(dir / "out");
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    for (int round = 0; !stop; ++round) {
      const fs::path top = dir / "src" / ("churn" + std::to_string(round % 3));
      const fs::path deepest = top / "a" / "b" / "c";
      std::error_code ec;
      fs::create_directories(deepest, ec);
      WriteText(deepest / "file", "x");
      // Entry by entry, deepest first: under wine the MinGW library's remove_all was seen to
      // stall for good after a failed removal, and with the churn stopped no pack met a change.
      for (const fs::path& entry : {deepest / "file", deepest, top / "a" / "b", top / "a", top}) fs::remove(entry, ec);
    }
  });
  int failed = 0, packed = 0;
  for (int run = 0; run < 500 && (failed < 3 || packed < 3); ++run) {
    try {
      PackRecording(dir / "src", dir / "out" / "image.smg");
      ++packed;
      vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "out" / "image.smg");
      EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
      EXPECT_TRUE(listing.CrcMatches());
    } catch (const platform::IoError& e) {
      ++failed;
      EXPECT_EQ(e.code(), platform::kFileNotFound) << e.Describe();
    } catch (const cramfs_pack::PackError& e) {
      ++failed;
      EXPECT_NE(std::string(e.what()).find("changed while it was packed"), std::string::npos) << e.what();
    }
    std::vector<std::string> names = NamesIn(dir / "out");
    EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"image.smg"});
  }
  stop = true;
  churn.join();
  EXPECT_GE(failed, 3) << "too few packs met a vanishing folder";
  EXPECT_GE(packed, 3) << "too few packs came through";
}

TEST(PackHostile, AFolderAnExtractionWritesIsNotReadAndNoExtractionBeginsWhileItIsPacked) {
  TempDir dir;
  fs::create_directories(dir / "rootCG34" / "sub");
  WriteAll(dir / "rootCG34" / "sub" / "big", Pattern(100000, 3));
  PackRecording(dir / "rootCG34", dir / "CG34_0x00400000.smg");
  const std::string busy =
      "Another corvane run is at work in " + (dir / "rootCG34").string() + "; try again when it has finished";

  {
    // As an extraction holds its root folder while it writes.
    platform::FolderHandle extraction = platform::FolderHandle::OpenRoot(dir.path(), "rootCG34");
    extraction.Lock();
    try {
      PackRecording(dir / "rootCG34", dir / "new.smg");
      ADD_FAILURE() << "a folder being extracted was packed";
    } catch (const platform::FolderBusy& e) {
      EXPECT_EQ(std::string(e.what()), busy);
    }
    EXPECT_FALSE(fs::exists(dir / "new.smg"));
  }

  // While a pack reads the folder, an extraction into it is turned away and another pack is not.
  std::string extractionMet;
  bool secondPackRan = false;
  PackWhileChanging(dir / "rootCG34", dir / "new.smg", [&] {
    try {
      vdecsmg::ExtractCramfsImage(dir / "CG34_0x00400000.smg", 34, nullptr, nullptr);
    } catch (const platform::FolderBusy& e) {
      extractionMet = e.what();
    }
    PackRecording(dir / "rootCG34", dir / "second.smg");
    secondPackRan = true;
  });
  EXPECT_EQ(extractionMet, busy);
  EXPECT_TRUE(secondPackRan);
  EXPECT_EQ(ReadAll(dir / "rootCG34" / "sub" / "big"), Pattern(100000, 3));
  EXPECT_EQ(ReadAll(dir / "new.smg"), ReadAll(dir / "CG34_0x00400000.smg"));
  EXPECT_EQ(ReadAll(dir / "second.smg"), ReadAll(dir / "CG34_0x00400000.smg"));
}

TEST(PackHostile, TargetsThatAreNoFiles) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  TempDir dir;
  fs::create_directories(dir / "src");
  WriteAll(dir / "src" / "f", Pattern(50000, 1));

  test::MakeFifo(dir / "fifo", 0644);
  try {
    PackRecording(dir / "src", dir / "fifo");  // must not wait for a reader
    ADD_FAILURE() << "a FIFO target was taken";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.Describe(), "File access denied: " + (dir / "fifo").string() + " (a FIFO, not a regular file)");
  }

  try {
    PackRecording(dir / "src", "/dev/full");
    ADD_FAILURE() << "/dev/full took an image";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kDiskFull);
  }

  fs::create_directories(dir / "a folder");
  EXPECT_THROW(PackRecording(dir / "src", dir / "a folder"), platform::IoError);
  EXPECT_TRUE(fs::is_empty(dir / "a folder"));
}

TEST(PackHostile, NotAFolderOrNotAnImage) {
  TempDir dir;
  WriteText(dir / "file", "not a folder");
  EXPECT_THROW(PackRecording(dir / "file", dir / "image.smg"), platform::IoError);
  EXPECT_THROW(PackRecording(dir / "missing", dir / "image.smg"), platform::IoError);
  fs::create_directories(dir / "src");
  cramfs_pack::PackOptions like;
  like.like = dir / "file";
  EXPECT_THROW(PackRecording(dir / "src", dir / "image.smg", like), vdecsmg::CramfsError);
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"file", "src"}));
}

}  // namespace
}  // namespace corvane::test
