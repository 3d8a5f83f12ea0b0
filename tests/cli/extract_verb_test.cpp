// corvane-cli extract: what it prints, how it fails, what it keeps of an earlier tree, and
// a second run after Ctrl-C.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "cli_runner.h"
#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/folder_handle.h"
#include "support/file_size_cap.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The kind of the image's root decides what is written: a folder or a file takes the plain name,
// while a special entry gets ".dev" added. The roots here have an empty name, so the written name
// comes from the number on the command line.
TEST(CliExtract, PrintsThePathItWrote) {
  struct Case {
    const char* what;
    CramfsNode root;
    const char* written;
  } cases[] = {
      {"a folder", Dir("", {RegularFile("f", Text("f"))}), "rootCG34"},
      {"a special entry", Special("", 2, 0x105), "rootCG34.dev"},
      {"a file", RegularFile("", Text("root")), "rootCG34"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAll(dir / "cg.smg", BuildCramfs(c.root));
    // The result lands beside the image, not in the current folder: for "34" it is rootCG34 in the
    // folder that holds cg.smg, although the image's own name carries no number.
    CliResult r = RunCli({"extract", (dir / "cg.smg").string(), "34"});
    EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
    EXPECT_EQ(r.out, (dir / c.written).string() + "\n") << c.what;
    EXPECT_TRUE(fs::exists(dir / c.written)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST(CliExtract, WarningsAreOneEscapedLineEach) {
  CORVANE_LINUX_ONLY("Windows takes no control characters in file names");
  TempDir dir;
  const std::string red = "\x1b[31mred\n";
  // Three names and three outcomes. The first holds slashes, so it is skipped; printed raw, its
  // line break would make "error: fake" look like a message of its own. The FIFO, type 1, is
  // written under its name plus ".dev", which is exactly the name the next regular file wants, so
  // that file is not written. "z" shows that the run goes on past both.
  WriteAll(dir / "cg.smg",
           BuildCramfs(Dir("", {RegularFile("a/\x1b[2J\x07\nerror: fake", Text("x")), Special(red, 1, 0),
                                RegularFile(red + ".dev", Text("y")), RegularFile("z", Text("z"))})));
  const std::string root = (dir / "rootCG2").string();

  CliResult r = RunCli({"extract", (dir / "cg.smg").string(), "2"});

  // An entry that is not written makes the tree incomplete: named, and the exit code is 1.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, root + "\n");
  // The order is part of the contract: the skipped entry, then the incomplete file, then one line
  // with the totals. The two kinds are counted apart, hence 1 file and 1 entry.
  EXPECT_EQ(r.err,
            "corvane-cli: warning: Invalid name: skipped the entry named \"a/\\x1B[2J\\x07\\x0Aerror: fake\" in " +
                root +
                "\n"
                "corvane-cli: error: incomplete: " +
                root +
                "/\\x1B[31mred\\x0A.dev: not written: \\x1B[31mred\\x0A.dev "
                "holds the FIFO \\x1B[31mred\\x0A of the image already\n"
                "corvane-cli: 1 file incomplete and 1 entry skipped in " +
                root + "\n");
  EXPECT_EQ(ReadAll(dir / "rootCG2" / "z"), Text("z"));
  // Without this the next run would find an earlier tree, move it aside and say so on stderr,
  // which -q does not drop, and the exact comparison below would fail.
  fs::remove_all(dir / "rootCG2");
  // --quiet drops the warnings, not the names of what came out incomplete.
  CliResult quiet = RunCli({"extract", "-q", (dir / "cg.smg").string(), "2"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.err, "corvane-cli: error: incomplete: " + root +
                           "/\\x1B[31mred\\x0A.dev: not written: \\x1B[31mred\\x0A.dev holds the FIFO "
                           "\\x1B[31mred\\x0A of the image already\n"
                           "corvane-cli: 1 file incomplete and 1 entry skipped in " +
                           root + "\n");
  // With --json they are in the report, named as the messages name them, and so is the warning.
  fs::remove_all(dir / "rootCG2");
  // With --json the report takes the place of the path on stdout, and the single lines leave
  // stderr; the line with the totals stays, also with -q.
  CliResult json = RunCli({"extract", "--json", "-q", (dir / "cg.smg").string(), "2"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.err, "corvane-cli: 1 file incomplete and 1 entry skipped in " + root + "\n");
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["written"], root);
  const std::string shown = "\\x1B[31mred\\x0A";
  // The skipped entry counts as a warning and the unwritten file as an error, so the one of each
  // here gives 1 in all four places, with both among the findings in spite of -q.
  EXPECT_EQ(j["skippedCount"], 1);
  EXPECT_EQ(j["incomplete"], nlohmann::json::array({root + "/" + shown + ".dev"}));
  EXPECT_EQ(j["errorCount"], 1);
  EXPECT_EQ(j["warningCount"], 1);
  // An assertion that ends the test, because the lines below index both findings.
  ASSERT_EQ(j["findings"].size(), 2u) << j;
  EXPECT_EQ(j["findings"][0]["check"], "invalid-name");
  EXPECT_EQ(j["findings"][1]["check"], "incomplete");
  EXPECT_EQ(j["findings"][1]["message"], root + "/" + shown + ".dev: not written: " + shown + ".dev holds the FIFO " +
                                             shown + " of the image already");
}

// Every entry skipped makes the tree incomplete: named (a few of a kind, then counted),
// exit 1, and with -q one line that counts them.
TEST(CliExtract, SkippedEntriesAreNamedCountedAndExitOne) {
  // Seven names that are refused: the dot names, those with a slash in them, and the empty one.
  // The one good file beside them must still come out.
  TempDir dir;
  std::vector<CramfsNode> entries{RegularFile("kept", Text("kept"))};
  for (const char* name : {"..", ".", "a/b", "/etc", "x/..", "../y", ""})
    entries.push_back(RegularFile(name, Text("never")));
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", entries)));
  const std::string root = (dir / "rootCG4").string();

  CliResult r = RunCli({"extract", (dir / "cg.smg").string(), "4"});

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, root + "\n");
  std::string expected;
  // The first five of the seven are named. The other two, "../y" and the empty name, appear only
  // in the count: 5 + 2 = 7, the number in the last line.
  for (const char* name : {"..", ".", "a/b", "/etc", "x/.."})
    expected +=
        "corvane-cli: warning: Invalid name: skipped the entry named \"" + std::string(name) + "\" in " + root + "\n";
  expected +=
      "corvane-cli: warning: Invalid name: ... and 2 more like it\n"
      "corvane-cli: 7 entries skipped in " +
      root + "\n";
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(ReadAll(dir / "rootCG4" / "kept"), Text("kept"));

  // Clears the tree so that the quiet run has no earlier one to report, and its stderr is the line
  // with the totals alone.
  fs::remove_all(dir / "rootCG4");
  CliResult quiet = RunCli({"extract", "-q", (dir / "cg.smg").string(), "4"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.err, "corvane-cli: 7 entries skipped in " + root + "\n");
}

TEST(CliExtract, AnImageCutShortIsExtractedAsFarAsItGoesAndExitsOne) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  // As "head -c 1000 full.img > CG9_0x00100000.smg" makes it.
  TempDir dir;
  // Two files with data and one without: the empty file needs nothing from the part cut off, so it
  // must survive, and the totals must say 2 files, not 3.
  fs::create_directories(dir / "src");
  WriteAll(dir / "src" / "big", Pattern(60000, 1));
  WriteAll(dir / "src" / "empty", {});
  WriteAll(dir / "src" / "mid", Pattern(9000, 2));
  MakeCramfs(dir / "src", dir / "full.img");
  Bytes image = ReadAll(dir / "full.img");
  // Taken before the cut, since the warning has to give the size recorded in the superblock beside
  // the 1000 bytes that are left.
  const std::size_t full = image.size();
  image.resize(1000);
  WriteAll(dir / "CG9_0x00100000.smg", image);
  const std::string root = (dir / "rootCG9").string();

  CliResult r = RunCli({"extract", (dir / "CG9_0x00100000.smg").string(), "9"});

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, root + "\n");
  // Compared by its beginning, its parts and its end rather than whole, so the rest of the
  // warning, the reason given for "mid" and the order of the two files are left open.
  EXPECT_TRUE(r.err.starts_with("corvane-cli: warning: Image cut short: " + (dir / "CG9_0x00100000.smg").string() +
                                ": the superblock gives the file system " + std::to_string(full) +
                                " bytes, but the file holds only 1000 from offset 0"))
      << r.err;
  // Pages are counted from 1 in messages, so page 1 means that not even the first page of "big"
  // could be read in full.
  EXPECT_NE(r.err.find("\ncorvane-cli: error: incomplete: " + root +
                       "/big: its data runs past the end of the image at page 1"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\ncorvane-cli: error: incomplete: " + root + "/mid: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\ncorvane-cli: 2 files incomplete in " + root + "\n")) << r.err;
  EXPECT_TRUE(fs::exists(dir / "rootCG9" / "empty"));
}

TEST(CliExtract, ADamagedPageIsNamedAndEverythingElseWrittenThenExitsOne) {
  TempDir dir;
  Bytes bad = ZlibStream(Text("page"));
  // A zlib header takes two bytes, so index 2 is the first byte of the deflate data. Its lowest
  // bit marks the last block and the next two give the type: 0x07 is binary 111, a last block of
  // the reserved type 3.
  bad[2] = 0x07;  // an invalid deflate block type
  std::uint32_t at = 0;
  // 4096 + 4 bytes make two pages: a sound full one, and a short one of four bytes that cannot be
  // unpacked.
  CramfsNode broken = RawFile("broken", 4096 + 4, {ZlibStream(Pattern(4096, 1)), bad});
  // A CRAMFS block pointer gives the end of its page's data, so p[0], the end of the first page,
  // is where the second one starts. The hook reads the pointer and changes nothing. It runs while
  // the image is built, so "at" holds its value only after BuildCramfs has returned.
  broken.patchPointers = [&](std::vector<std::uint32_t>& p) { at = p[0]; };
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {Dir("d", {broken}), RegularFile("z", Text("z"))})));
  const std::string root = (dir / "rootCG3").string();

  CliResult r = RunCli({"extract", (dir / "cg.smg").string(), "3"});

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, root + "\n");
  const std::string named = "corvane-cli: error: damaged: " + root + HostPath("/d/broken") +
                            ": page 2: invalid block type (stored at offset " + std::to_string(at) + ")\n";
  EXPECT_EQ(r.err, named + "corvane-cli: 1 file incomplete in " + root + "\n");
  // The file keeps its full length of 4100 bytes: the sound page as it was, and four zeros where
  // the damaged page belongs.
  Bytes expected = Pattern(4096, 1);
  expected.resize(4096 + 4, 0);
  EXPECT_EQ(ReadAll(dir / "rootCG3" / "d" / "broken"), expected);
  EXPECT_EQ(ReadAll(dir / "rootCG3" / "z"), Text("z"));

  // The first tree is left in place on purpose here, so this run moves it to ".1" and the JSON run
  // below, finding ".1" taken, moves this run's tree to ".2".
  CliResult quiet = RunCli({"extract", "-q", (dir / "cg.smg").string(), "3"});
  EXPECT_EQ(quiet.exitCode, 1);
  // -q drops no name of a file that is not the image's.
  EXPECT_EQ(quiet.err, "corvane-cli: the earlier " + root + " was kept as " + root + ".1\n" + named +
                           "corvane-cli: 1 file incomplete in " + root + "\n");
  const nlohmann::json j = nlohmann::json::parse(RunCli({"extract", "--json", (dir / "cg.smg").string(), "3"}).out);
  EXPECT_EQ(j["incomplete"], nlohmann::json::array({root + HostPath("/d/broken")}));
  EXPECT_EQ(j["movedAside"], root + ".2");
  ASSERT_EQ(j["findings"].size(), 2u) << j;
  // The findings follow the order of events: the earlier tree is moved aside before any page is
  // unpacked.
  EXPECT_EQ(j["findings"][0]["check"], "moved-aside");
  EXPECT_EQ(j["findings"][1]["check"], "damaged");
}

TEST(CliExtract, AnImageThatHoldsNoCramfsIsRefusedAndNothingIsWritten) {
  TempDir dir;
  WriteAll(dir / "CG37_0x00200000.smg", Pattern(4096, 7));
  CliResult r = RunCli({"extract", (dir / "CG37_0x00200000.smg").string(), "37"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "corvane-cli: CG37's image holds no CRAMFS file system: " + (dir / "CG37_0x00200000.smg").string() +
                       " has no CRAMFS magic number at offset 0\n");
  // The one entry left is the image itself, so a refused image leaves no empty root folder behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CliExtract, AnEarlierTreeIsKeptBesideTheNewOneAndNamed) {
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("stock"))})));
  ASSERT_EQ(RunCli({"extract", (dir / "cg.smg").string(), "5"}).exitCode, 0);
  // Makes the first tree differ from what the image holds, so that the checks at the end can tell
  // which tree went where.
  WriteAll(dir / "rootCG5" / "f", Text("edited"));

  for (const char* quiet : {"", "-q"}) {
    std::vector<std::string> args{"extract", (dir / "cg.smg").string(), "5"};
    // An empty string stands for a run without the option. The option goes before the verb here,
    // while other tests put it after; both places must work.
    if (*quiet) args.insert(args.begin(), quiet);
    CliResult r = RunCli(args);
    // -q drops warnings, not where the user's work went.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "rootCG5").string() + "\n");
    // The number is the next free one: the first pass finds nothing kept and uses ".1", the second
    // uses ".2".
    const std::string kept = *quiet ? "rootCG5.2" : "rootCG5.1";
    EXPECT_EQ(r.err, "corvane-cli: the earlier " + (dir / "rootCG5").string() + " was kept as " +
                         (dir / kept).string() + "\n");
  }
  // ".1" is the edited tree, and ".2" is what the first pass of the loop wrote. Had the second
  // pass reused ".1", the edit would be lost.
  EXPECT_EQ(ReadAll(dir / "rootCG5.1" / "f"), Text("edited"));
  EXPECT_EQ(ReadAll(dir / "rootCG5.2" / "f"), Text("stock"));
  EXPECT_EQ(ReadAll(dir / "rootCG5" / "f"), Text("stock"));
}

// A file of the user's where the root goes is kept as the earlier tree is, and said so at
// once, also with -q.
TEST(CliExtract, AFileWhereTheRootGoesIsKeptAsideAndNamed) {
  // The number is added after the whole name, so a device root's rootCG34.dev is kept as
  // rootCG34.dev.1, not as rootCG34.1.dev.
  struct Case {
    const char* what;
    CramfsNode root;
    const char* written;
    const char* aside;
  } cases[] = {
      {"a file root", RegularFile("", Text("root")), "rootCG34", "rootCG34.1"},
      {"a device root", Special("", 2, 0x105), "rootCG34.dev", "rootCG34.dev.1"},
      {"a folder root", Dir("", {RegularFile("f", Text("f"))}), "rootCG34", "rootCG34.1"},
  };
  for (const Case& c : cases) {
    for (const char* quiet : {"", "-q"}) {
      SCOPED_TRACE(std::string(c.what) + " " + quiet);
      // A new folder for each pass, so that the kept name ends in ".1" with and without -q.
      TempDir dir;
      WriteAll(dir / "cg.smg", BuildCramfs(c.root));
      WriteAll(dir / c.written, Text("the user's"));
      std::vector<std::string> args{"extract", (dir / "cg.smg").string(), "34"};
      if (*quiet) args.insert(args.begin(), quiet);
      CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, (dir / c.written).string() + "\n");
      EXPECT_EQ(r.err, "corvane-cli: the earlier " + (dir / c.written).string() + " was kept as " +
                           (dir / c.aside).string() + "\n");
      EXPECT_EQ(ReadAll(dir / c.aside), Text("the user's"));
    }
  }
}

// Said at once: also when the run then fails (here a file-size limit kills it).
TEST(CliExtract, WhatWasKeptAsideIsNamedAlsoWhenTheRunThenFails) {
  CORVANE_LINUX_ONLY(test::kNoSizeCap);
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("big", Pattern(200000, 3))})));
  fs::create_directory(dir / "rootCG34");
  WriteAll(dir / "rootCG34" / "mine", Text("the user's"));
  // The lambda ends the cap's life together with the run, and the image and the user's file are
  // written before it begins. At 64 * 1024 = 65536 bytes the cap is below the 200000 bytes of
  // "big", so the run cannot finish.
  CliResult failed = [&] {
    FileSizeCap cap(64 * 1024);
    return RunCli({"extract", (dir / "cg.smg").string(), "34"});
  }();
  // Any failure will do, since the run may be killed rather than exit by itself. What counts is
  // that the message about the kept folder came out first.
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_TRUE(failed.err.starts_with("corvane-cli: the earlier " + (dir / "rootCG34").string() + " was kept as " +
                                     (dir / "rootCG34.1").string() + "\n"))
      << failed.err;
  EXPECT_EQ(ReadAll(dir / "rootCG34.1" / "mine"), Text("the user's"));
}

TEST(CliExtract, ThePathOnStdoutIsEscapedAsInMessages) {
  CORVANE_LINUX_ONLY("Windows takes no control characters in file names");
  TempDir dir;
  // The name holds a backslash, "x0A" and another backslash as plain characters, and then a real
  // line break. The plain backslashes are printed as they are and only the line break turns into
  // \x0A, which keeps stdout to one line.
  const fs::path folder = dir / "a\\x0A\\b\n";
  fs::create_directories(folder);
  WriteAll(folder / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("f"))})));
  CliResult r = RunCli({"extract", (folder / "cg.smg").string(), "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir.path().string() + "/a\\x0A\\b\\x0A/rootCG1\n");
}

TEST(CliExtract, FailuresAreOneLineAndExitOne) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
#ifndef _WIN32
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("f"))})));
  fs::create_directory(dir / "victim");
  fs::create_directory(dir / "busy");
  WriteAll(dir / "busy" / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("f"))})));
  // The link points at an empty folder, so anything written through it would show up in "victim",
  // which is checked at the end.
  fs::create_directory_symlink(dir / "victim", dir / "rootCG1");
  test::MakeFifo(dir / "fifo.smg", 0644);
  // Stands in for a second run by holding the lock on busy/rootCG1. It has to live until the cases
  // below have run, or the CLI would find the folder free.
  platform::FolderHandle held = platform::FolderHandle::OpenRoot(dir / "busy", "rootCG1");
  held.Lock();

  // Should the FIFO be opened for reading and block, a writer coming and going ends the
  // wait, so that the test fails rather than hangs.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Waits up to five seconds for "done" and otherwise plays the writer. With O_NONBLOCK its own
  // open fails at once when nobody reads, so the helper cannot hang either. If a reader is stuck,
  // the open lets it go on and the close gives it end of file.
  std::thread unblock([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
    int fd = ::open((dir / "fifo.smg").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  CliResult fifo = RunCli({"extract", (dir / "fifo.smg").string(), "1"});
  {
    // Set under the mutex, so the change cannot fall between the helper's test of the flag and its
    // wait. If the helper has not begun to wait yet, the predicate sees "done" and it returns at
    // once.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  // The helper uses locals of this test by reference, and destroying a thread that was not joined
  // would end the whole program.
  unblock.join();

  // The runs happen while this array is filled, with the link and the lock in place; the loop
  // below only compares. The FIFO's result comes from the guarded run above.
  struct Case {
    const char* what;
    CliResult result;
    std::string err;
  } cases[] = {
      {"root folder a link", RunCli({"extract", (dir / "cg.smg").string(), "1"}),
       "corvane-cli: File access denied: " + (dir / "rootCG1").string() +
           " (a symbolic link stands there; nothing is written through links)\n"},
      {"another run at work", RunCli({"extract", (dir / "busy" / "cg.smg").string(), "1"}),
       "corvane-cli: Another corvane run is at work in " + (dir / "busy" / "rootCG1").string() +
           "; try again when it has finished\n"},
      {"a FIFO as image", fifo,
       "corvane-cli: File access denied: " + (dir / "fifo.smg").string() + " (a FIFO, not a regular file)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.exitCode, 1) << c.what;
    EXPECT_EQ(c.result.out, "") << c.what;
    EXPECT_EQ(c.result.err, c.err) << c.what;
  }
  // A refusal must come before any writing: nothing went through the link, and nothing into the
  // folder that is locked.
  EXPECT_TRUE(fs::is_empty(dir / "victim"));
  EXPECT_TRUE(fs::is_empty(dir / "busy" / "rootCG1"));
#endif
}

TEST(CliExtract, ThreadsOptionGivesTheSameTree) {
  TempDir dir;
  std::vector<CramfsNode> files;
  // The sizes go from 0 bytes for the first file to 39 * 3000 = 117000 for the last, which is 29
  // pages, so the threads get uneven work and one file with no data.
  for (int i = 0; i < 40; ++i)
    files.push_back(RegularFile(Numbered("f", i), Pattern(3000 * i, static_cast<std::uint8_t>(i))));
  const Bytes image = BuildCramfs(Dir("", {Dir("d", files), Special("fifo", 1, 0)}));
  Tree first;
  for (const char* threads : {"1", "2", "5"}) {
    TempDir out;
    WriteAll(out / "cg.smg", image);
    CliResult r = RunCli({"extract", "--threads", threads, (out / "cg.smg").string(), "3"});
    EXPECT_EQ(r.exitCode, 0) << threads << r.err;
    Tree tree = Snapshot(out / "rootCG3");
    // The tree made with one thread becomes the measure for those made with 2 and 5.
    if (first.empty()) first = tree;
    EXPECT_EQ(DiffTrees(first, tree), "") << threads;
  }
  // 40 files, the folder "d" and the FIFO. Without this count, runs that all wrote the same wrong
  // set of entries would pass as equal.
  EXPECT_EQ(first.size(), 42u);
  // Values on both sides of the range and one that is no number. They exit with 2, unlike the 1 of
  // a failed extraction, and before the root folder is made.
  for (const char* bad : {"0", "-1", "x", "65"}) {
    TempDir out;
    WriteAll(out / "cg.smg", image);
    CliResult r = RunCli({"extract", "--threads", bad, (out / "cg.smg").string(), "3"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_FALSE(fs::exists(out / "rootCG3")) << bad;
  }
}

#ifndef _WIN32
// A terminal for a child's stderr whose output the test stops and lets go on: corvane-cli
// draws its progress bar there, and a draw waits while the output is stopped, so that a run
// is held at a known point and cannot end until its output goes on.
class HeldTerminal {
 public:
  // Opens a pseudo-terminal pair: the test reads from main_, the child writes to side_. The grant
  // and the unlock must come before the other side can be opened, and O_NOCTTY keeps either from
  // becoming the test's controlling terminal.
  HeldTerminal() : main_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (main_ < 0 || ::grantpt(main_) != 0 || ::unlockpt(main_) != 0) throw std::runtime_error("no terminal");
    side_ = ::open(::ptsname(main_), O_RDWR | O_NOCTTY);
    if (side_ < 0) throw std::runtime_error("no terminal");
  }
  ~HeldTerminal() {
    ::close(side_);
    ::close(main_);
  }
  // A copy would close the same two descriptors a second time.
  HeldTerminal(const HeldTerminal&) = delete;
  HeldTerminal& operator=(const HeldTerminal&) = delete;

  // The descriptor stays owned by this object, which therefore has to outlive the child's use of
  // it.
  int ForChild() const { return side_; }
  void Stop() const { ::tcflow(side_, TCOOFF); }
  void Go() const { ::tcflow(side_, TCOON); }
  // Lets the output go on until the child has drawn again (false when it did not within
  // a minute), then stops it.
  bool Step() const {
    Go();
    pollfd ready{main_, POLLIN, 0};
    const bool drawn = ::poll(&ready, 1, 60000) == 1;
    // Stops the output again whether or not something was drawn, so the child is held whenever
    // Step returns.
    Stop();
    char drawing[4096];
    // Reading takes the drawing out of the terminal, so that the next poll waits for a new one.
    // Nothing is read when the poll timed out, since that read would block.
    return drawn && ::read(main_, drawing, sizeof drawing) > 0;
  }

 private:
  int main_;
  int side_ = -1;
};
#endif

TEST(CliExtract, ASecondRunAfterCtrlCHalfwayCompletesTheTree) {
  CORVANE_LINUX_ONLY(test::kNoSignals);
#ifndef _WIN32
  TempDir dir;
  std::vector<CramfsNode> folders;
  // Built alongside the image and keyed by path, with nullopt for a folder, so that it can be
  // compared with a snapshot of the disk.
  Tree expected;
  for (int d = 0; d < 10; ++d) {
    const std::string folder = "d" + std::to_string(d);
    std::vector<CramfsNode> files;
    for (int f = 0; f < 30; ++f) {
      // Files of one folder differ in size, from 40000 to 40000 + 97 * 29 = 42813 bytes, and files
      // of one number differ in seed. The largest seed, 9 * 7 + 29 = 92, fits in the byte.
      const Bytes content = Pattern(40000 + 97 * static_cast<std::size_t>(f), static_cast<std::uint8_t>(d * 7 + f));
      files.push_back(RegularFile("f" + std::to_string(f), content));
      expected[folder + "/f" + std::to_string(f)] = content;
    }
    folders.push_back(Dir(folder, files));
    expected[folder] = std::nullopt;
  }
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", folders)));

  // Held at its progress bar from the start, the run is let on a draw at a time until it
  // has written its first file, and interrupted there, halfway every time.
  HeldTerminal terminal;
  // Has to come before the child starts, or the run could draw freely and be finished before the
  // first look at the disk.
  terminal.Stop();
  CliOptions options;
  options.stderrFd = terminal.ForChild();
  CliChild first({"extract", (dir / "cg.smg").string(), "5"}, options);
  while (!fs::exists(dir / "rootCG5" / "d0" / "f0")) ASSERT_TRUE(terminal.Step()) << "the run stopped drawing";
  // Sent while the output is still stopped, so the run cannot get to its end first. Letting the
  // output go on must follow, because a child waiting in a draw might otherwise not end and Wait
  // would hang.
  first.Signal(SIGINT);
  terminal.Go();
  // The shell's convention for a run ended by a signal: 128 + 2 = 130 for SIGINT.
  EXPECT_EQ(first.Wait().exitCode, 128 + SIGINT);

  CliResult second = RunCli({"extract", (dir / "cg.smg").string(), "5"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // What the first run wrote is kept aside, and the second run writes the whole tree.
  EXPECT_EQ(second.err, "corvane-cli: the earlier " + (dir / "rootCG5").string() + " was kept as " +
                            (dir / "rootCG5.1").string() + "\n");
  EXPECT_TRUE(fs::exists(dir / "rootCG5.1" / "d0" / "f0"));
  EXPECT_EQ(DiffTrees(expected, Snapshot(dir / "rootCG5")), "");
  // Proves that the interrupt came in time. Had the first run finished its tree, the test would
  // show nothing about a run cut short.
  EXPECT_NE(DiffTrees(expected, Snapshot(dir / "rootCG5.1")), "");  // the first run's, cut short
#endif
}

}  // namespace
}  // namespace corvane::test
