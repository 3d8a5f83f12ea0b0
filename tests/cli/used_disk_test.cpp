// corvane-cli on a folder that has been used before: links, edits, a second run at
// once, interrupted saves, inputs that are no regular files, read-only places.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cli_runner.h"
#include "phone_sbf.h"
#include "platform/folder_handle.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::map<std::string, Bytes> FilesIn(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

void OpenToAll(const fs::path& path) { fs::permissions(path, fs::perms::all); }

// A link at SMG stops the split; a link inside SMG, where the split writes a file, makes
// SMG earlier work that goes aside whole, the link in it. Nothing is written through one.
TEST(CliUsedDisk, SplitNeverWritesThroughLinks) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  struct Case {
    const char* link;  // inside the folder of phone.sbf
    bool toFolder;
  } cases[] = {
      {"SMG", true}, {"SMG/SBFHeader.hdr", false}, {"SMG/SBFData.dat", false}, {"SMG/CG5_0x0010A000.smg", false}};
  for (const Case& c : cases) {
    PhoneSbf f;
    TempDir victims;
    const fs::path link = f.dir / c.link;
    if (c.toFolder) {
      fs::create_directory_symlink(victims.path(), link);
    } else {
      WriteAll(victims / "victim", {1, 2, 3});
      fs::create_directory(f.dir / "SMG");
      fs::create_symlink(victims / "victim", link);
    }
    CliResult r = RunCli({"split", f.Sbf()});
    if (c.toFolder) {
      EXPECT_EQ(r.exitCode, 1) << c.link;
      EXPECT_EQ(r.out, "") << c.link;
      EXPECT_NE(r.err.find("File access denied: " + link.string() + " (a symbolic link stands there"),
                std::string::npos)
          << c.link << ": " << r.err;
      EXPECT_EQ(LineCount(r.err), 1u) << r.err;
      EXPECT_TRUE(fs::is_symlink(link)) << c.link;
      EXPECT_TRUE(fs::is_empty(victims.path())) << c.link;
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.link << ": " << r.err;
      const fs::path aside = f.dir / "SMG.1" / link.filename();
      EXPECT_EQ(r.err, "corvane-cli: the earlier " + (f.dir / "SMG").string() + " was kept as " +
                           (f.dir / "SMG.1").string() + "\n");
      EXPECT_TRUE(fs::is_symlink(aside)) << c.link;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << c.link;
      EXPECT_EQ(ReadAll(victims / "victim"), (Bytes{1, 2, 3})) << c.link;
    }
  }
}

TEST(CliUsedDisk, RepackReadsItsImagesFromTheSbfAndLeavesTheWorkingFolderAlone) {
  PhoneSbf f;
  ASSERT_EQ(RunCli({"split", f.Sbf()}).exitCode, 0);
  const fs::path edited = f.dir / "SMG" / "CG5_0x0010A000.smg";
  const Bytes edit = Pattern(5000, 77);
  WriteAll(edited, edit);
  const auto before = FilesIn(f.dir / "SMG");

  CliResult r = RunCli({"repack", f.Sbf(), (f.dir / "new.sbf").string(), "--replace", "3=" + edited.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn(f.dir / "SMG"), before);

  TempDir check;
  fs::copy_file(f.dir / "new.sbf", check / "new.sbf");
  ASSERT_EQ(RunCli({"split", (check / "new.sbf").string()}).exitCode, 0);
  EXPECT_EQ(ReadAll(check / "SMG" / "CG5_0x0010A000.smg"), edit);
  EXPECT_EQ(ReadAll(check / "SMG" / "CG0_0x00000000.smg"), f.cg0);
  EXPECT_EQ(ReadAll(check / "SMG" / "RDL1_0x00020000.smg"), f.rdl);

  // Beside an SBF file that was never split, no working folder appears.
  PhoneSbf fresh;
  ASSERT_EQ(RunCli({"repack", fresh.Sbf(), (fresh.dir / "same.sbf").string()}).exitCode, 0);
  EXPECT_EQ(NamesIn(fresh.dir.path()), (std::vector<std::string>{"phone.sbf", "same.sbf"}));
  // Without edits the descriptor table and the blocks come out as they went in.
  const Bytes same = ReadAll(fresh.dir / "same.sbf");
  EXPECT_TRUE(std::equal(same.begin() + 770, same.end(), fresh.file.begin() + 770, fresh.file.end()));
}

// The checks that info finds failing in a file, in the order it prints them.
std::vector<std::string> FailedChecks(const fs::path& sbf) {
  CliResult r = RunCli({"info", sbf.string()});
  std::vector<std::string> checks;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("error: ", 0) == 0) checks.push_back(line.substr(7, line.find(':', 7) - 7));
  return checks;
}

TEST(CliUsedDisk, DuplicateImageNamesGetDistinctFilesAndEveryImageIsSaved) {
  TempDir dir;
  const std::vector<Bytes> images = {Pattern(300, 1), Pattern(400, 2), Pattern(500, 3)};
  // The Checksums match; the one thing wrong is that the images load at one address.
  const Bytes original = ListedSbf({Cg(5, 0x00100000, 300), Cg(5, 0x00100000, 400), Cg(5, 0x00100000, 500)}, images);
  WriteAll(dir / "dup.sbf", original);
  EXPECT_EQ(FailedChecks(dir / "dup.sbf"), (std::vector<std::string>{"address-overlap", "address-overlap"}));

  CliResult r = RunCli({"split", (dir / "dup.sbf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string smg = (dir / "SMG").string();
  EXPECT_NE(r.out.find("1\tCG5\t00100000\t0010018F\tN/A\t" + smg + HostPath("/CG5_0x00100000_2.smg") + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(
      r.err,
      "corvane-cli: warning: Image name taken: descriptor 1 (CG5 at 00100000) gives the name CG5_0x00100000.smg of "
      "descriptor 0; its image is written to CG5_0x00100000_2.smg\n"
      "corvane-cli: warning: Image name taken: descriptor 2 (CG5 at 00100000) gives the name CG5_0x00100000.smg of "
      "descriptor 0; its image is written to CG5_0x00100000_3.smg\n");
  EXPECT_EQ(ReadAll(dir / "SMG" / "CG5_0x00100000.smg"), images[0]);
  EXPECT_EQ(ReadAll(dir / "SMG" / "CG5_0x00100000_2.smg"), images[1]);
  EXPECT_EQ(ReadAll(dir / "SMG" / "CG5_0x00100000_3.smg"), images[2]);
  EXPECT_EQ(RunCli({"-q", "split", (dir / "dup.sbf").string()}).err, "");

  // A repack gives back the same blocks; a build from the split's files holds every image
  // (an add puts a row in front of an equal one, so their order turns round).
  ASSERT_EQ(RunCli({"repack", (dir / "dup.sbf").string(), (dir / "repacked.sbf").string()}).exitCode, 0);
  const Bytes repacked = ReadAll(dir / "repacked.sbf");
  ASSERT_EQ(repacked.size(), original.size());
  EXPECT_TRUE(std::equal(repacked.begin() + 768, repacked.end(), original.begin() + 768));
  ASSERT_EQ(RunCli({"build", (dir / "built.sbf").string(), smg + "/CG5_0x00100000.smg", smg + "/CG5_0x00100000_2.smg",
                    smg + "/CG5_0x00100000_3.smg"})
                .exitCode,
            0);
  for (const char* name : {"repacked.sbf", "built.sbf"})
    EXPECT_EQ(FailedChecks(dir / name), (std::vector<std::string>{"address-overlap", "address-overlap"})) << name;
  TempDir again;
  fs::copy_file(dir / "built.sbf", again / "built.sbf");
  ASSERT_EQ(RunCli({"-q", "split", (again / "built.sbf").string()}).exitCode, 0);
  EXPECT_EQ(ReadAll(again / "SMG" / "CG5_0x00100000.smg"), images[2]);
  EXPECT_EQ(ReadAll(again / "SMG" / "CG5_0x00100000_2.smg"), images[1]);
  EXPECT_EQ(ReadAll(again / "SMG" / "CG5_0x00100000_3.smg"), images[0]);
}

TEST(CliUsedDisk, ASecondRunInTheSameFolderIsTurnedAway) {
  PhoneSbf f;
  fs::create_directory(f.dir / "SMG");
  WriteAll(f.dir / "SMG" / "CG5_0x0010A000.smg", {9, 9});
  {
    platform::FolderHandle held = platform::FolderHandle::OpenRoot(f.dir.path(), "SMG");
    held.Lock();
    CliResult r = RunCli({"split", f.Sbf()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "corvane-cli: Another corvane run is at work in " + (f.dir / "SMG").string() +
                         "; try again when it has finished\n");
    EXPECT_EQ(NamesIn(f.dir / "SMG"), (std::vector<std::string>{"CG5_0x0010A000.smg"}));
    EXPECT_EQ(ReadAll(f.dir / "SMG" / "CG5_0x0010A000.smg"), (Bytes{9, 9}));
  }
  EXPECT_EQ(RunCli({"split", f.Sbf()}).exitCode, 0);
}

#ifndef _WIN32
// Whether the process holds a lock taken with flock, as /proc/locks lists them.
bool HoldsFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access;
    pid_t holder = 0;
    if (fields >> number >> kind >> advisory >> access >> holder && kind == "FLOCK" && holder == pid) return true;
  }
  return false;
}

// Whether the process is stopped by a signal (state T in /proc/PID/stat).
bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'T';
}

// Two real runs on two files in one folder at once: the first is stopped while it holds
// the folder, and the second, started then, is turned away; the image is wholly the first
// file's, never pieces of both.
#endif

TEST(CliUsedDisk, TwoSplitsAtOnceNeverInterleave) {
  CORVANE_LINUX_ONLY(kNoSignals);
#ifndef _WIN32
  TempDir dir;
  const std::uint32_t size = 8u << 20;
  const Bytes first = Pattern(size, 1), second = Pattern(size, 2);
  WriteAll(dir / "a.sbf", WellFormedSbf({Cg(5, 0x00100000, size)}, {first}));
  WriteAll(dir / "b.sbf", WellFormedSbf({Cg(5, 0x00100000, size)}, {second}));
  bool overlapped = false;
  // A run may end before it is seen holding the folder; then it is tried again.
  for (int attempt = 0; attempt < 10 && !overlapped; ++attempt) {
    CliChild a({"split", (dir / "a.sbf").string()});
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    bool ended = false;
    while (!ended && !HoldsFlock(a.Pid())) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run neither took its folder nor ended";
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(a.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    if (ended) continue;
    a.Signal(SIGSTOP);
    while (!Stopped(a.Pid())) ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "it never stopped";
    if (!HoldsFlock(a.Pid())) {
      a.Signal(SIGCONT);
      continue;
    }
    overlapped = true;
    const CliResult rb = RunCli({"split", (dir / "b.sbf").string()});
    EXPECT_EQ(rb.exitCode, 1);
    EXPECT_EQ(rb.err, "corvane-cli: Another corvane run is at work in " + (dir / "SMG").string() +
                          "; try again when it has finished\n");
    a.Signal(SIGCONT);
    const CliResult ra = a.Wait();
    EXPECT_EQ(ra.exitCode, 0) << ra.err;
    EXPECT_EQ(ReadAll(dir / "SMG" / "CG5_0x00100000.smg"), first);
  }
  EXPECT_TRUE(overlapped) << "no run was seen holding its folder";
#endif
}

// A file of `size` bytes that holds no data blocks.
void Sparse(const fs::path& path, std::uint64_t size, const Bytes& front = {}, const Bytes& back = {}) {
  WriteAll(path, front);
  fs::resize_file(path, size - back.size());
  if (back.empty()) return;
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file.write(reinterpret_cast<const char*>(back.data()), static_cast<std::streamsize>(back.size()));
  ASSERT_TRUE(file.good()) << path;
}

// The file that the child's save writes into folder, once it holds at least `bytes`:
// unnamed, it shows only among the child's open files, as "<folder>/#<inode> (deleted)".
bool SaveUnderWay(pid_t child, const fs::path& folder, std::uint64_t bytes) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(folder.string() + "/#", 0) != 0) continue;
    if (fs::file_size(e.path(), ec) >= bytes && !ec) return true;
  }
  return false;
}

// A real corvane-cli saving a large image, ended by a real signal halfway: the old
// target stays whole and nothing is left beside it, whatever the signal.
TEST(CliUsedDisk, InterruptedSavesLeaveTheOldFileWholeAndNothingBesideIt) {
  CORVANE_LINUX_ONLY("the save under way is found through /proc, and signals end the child");
#ifndef _WIN32
  const std::uint64_t big = 3ull << 30;
  TempDir dir;
  Sparse(dir / "CG5_0x00100000.smg", big);
  // An SBF file whose one block holds the same sparse image.
  Bytes front = SbfFile({Cg(5, 0x00100000, static_cast<std::uint32_t>(big))}, {});
  Bytes header = Block(static_cast<std::uint32_t>(big), 0x00100000, {});
  front.insert(front.end(), header.begin(), header.begin() + 17);
  Sparse(dir / "in.sbf", front.size() + big + 12, front, Bytes(header.end() - 12, header.end()));
  // An earlier SBF file at OUT, which a save may replace.
  const Bytes old = WellFormedSbf({Cg(7, 0x00700000, 1000)}, {Pattern(1000, 5)});

  struct Case {
    std::vector<std::string> args;
  } verbs[] = {{{"build", (dir / "out.sbf").string(), (dir / "CG5_0x00100000.smg").string()}},
               {{"repack", (dir / "in.sbf").string(), (dir / "out.sbf").string()}}};
  for (const Case& verb : verbs) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL, SIGPIPE, SIGALRM, SIGUSR1}) {
      WriteAll(dir / "out.sbf", old);
      const auto before = NamesIn(dir.path());
      CliChild child(verb.args);
      const auto deadline = std::chrono::steady_clock::now() + seconds(60);
      while (!SaveUnderWay(child.Pid(), dir.path(), 4u << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_TRUE(SaveUnderWay(child.Pid(), dir.path(), 1)) << verb.args[0] << ": no save under way";
      EXPECT_EQ(NamesIn(dir.path()), before) << verb.args[0] << ": the file being written has a name";
      child.Signal(signal);
      CliResult r = child.Wait();
      EXPECT_EQ(r.exitCode, 128 + signal) << verb.args[0] << " " << signal << "\n" << r.err;
      EXPECT_EQ(ReadAll(dir / "out.sbf"), old) << verb.args[0] << " " << signal;
      EXPECT_EQ(NamesIn(dir.path()), before) << verb.args[0] << " " << signal;
    }
  }
#endif
}

// A real image (or repack's input SBF) cut short by another process while a real
// corvane-cli saves from it: the save ends with an error naming it, exit 1, and OUT
// stays as it was.
TEST(CliUsedDisk, AnImageCutShortDuringASaveEndsItAndLeavesOutAsItWas) {
  CORVANE_LINUX_ONLY("the save under way is found through /proc");
  const std::uint64_t big = 3ull << 30;
  TempDir dir;
  // An earlier SBF file at OUT, which a save may replace.
  const Bytes old = WellFormedSbf({Cg(7, 0x00700000, 1000)}, {Pattern(1000, 5)});
  Bytes front = SbfFile({Cg(5, 0x00100000, static_cast<std::uint32_t>(big))}, {});
  Bytes header = Block(static_cast<std::uint32_t>(big), 0x00100000, {});
  front.insert(front.end(), header.begin(), header.begin() + 17);
  struct Case {
    const char* verb;
    fs::path cut;  // what is cut short to 1 MB halfway
    std::string named;
  } cases[] = {
      {"build", dir / "CG5_0x00100000.smg", "its image file " + (dir / "CG5_0x00100000.smg").string()},
      {"repack", dir / "in.sbf", "its image (from offset 819 of " + (dir / "in.sbf").string() + ")"},
  };
  for (const Case& c : cases) {
    Sparse(dir / "CG5_0x00100000.smg", big);
    Sparse(dir / "in.sbf", front.size() + big + 12, front, Bytes(header.end() - 12, header.end()));
    WriteAll(dir / "out.sbf", old);
    const auto before = NamesIn(dir.path());
    CliChild child(c.verb == std::string("build")
                       ? std::vector<std::string>{"build", (dir / "out.sbf").string(), c.cut.string()}
                       : std::vector<std::string>{"repack", c.cut.string(), (dir / "out.sbf").string()});
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    while (!SaveUnderWay(child.Pid(), dir.path(), 4u << 20) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(SaveUnderWay(child.Pid(), dir.path(), 1)) << c.verb << ": no save under way";
    fs::resize_file(c.cut, 1000000);
    CliResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 1) << c.verb << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("corvane-cli: Cannot save: row 0 (CG5): " + c.named +
                              " changed while it was read: 3221225472 bytes expected, ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(ReadAll(dir / "out.sbf"), old) << c.verb;
    EXPECT_EQ(NamesIn(dir.path()), before) << c.verb;
  }
}

// Someone plants OUT as a link in a shared folder, to a file in a private one or to
// nothing: no save writes through it or replaces it.
TEST(CliUsedDisk, SavesNeverFollowALinkAtOut) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  PhoneSbf f;
  fs::create_directory(f.dir / "private");
  fs::create_directory(f.dir / "shared");
  fs::create_directory(f.dir / "tree");
  WriteAll(f.dir / "tree" / "file", {1, 2, 3});
  const Bytes important = Pattern(100, 9);
  WriteAll(f.dir / "private" / "important", important);
  fs::permissions(f.dir / "private", fs::perms::owner_all);
  WriteAll(f.dir / "CG7_0x00700000.smg", Pattern(16, 7));
  const fs::path out = f.dir / "shared" / "out.sbf";
  const std::string shown = "corvane-cli: File access denied: " + out.string() +
                            " (a symbolic link stands there; nothing is written through links)\n";
  const std::vector<std::string> verbs[] = {
      {"build", out.string(), (f.dir / "CG7_0x00700000.smg").string()},
      {"repack", f.Sbf(), out.string()},
      {"pack", (f.dir / "tree").string(), out.string()},
  };
  for (const fs::path& to : {f.dir / "private" / "important", f.dir / "private" / "missing"}) {
    for (const auto& args : verbs) {
      fs::remove(out);
      fs::create_symlink(to, out);
      CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << to;
      EXPECT_EQ(r.err, shown) << args[0] << " " << to;
      EXPECT_EQ(fs::read_symlink(out), to) << args[0];
      EXPECT_EQ(NamesIn(f.dir / "shared"), std::vector<std::string>{"out.sbf"}) << args[0];
    }
  }
  EXPECT_EQ(ReadAll(f.dir / "private" / "important"), important);
  EXPECT_FALSE(fs::exists(f.dir / "private" / "missing"));
}

// The longest name a folder takes is saved, though a temporary name beside it would not fit.
TEST(CliUsedDisk, AnOutNameOf255BytesIsSaved) {
  PhoneSbf f;
  const fs::path out = f.dir / std::string(251, 'o').append(".sbf");
  CliResult r = RunCli({"repack", f.Sbf(), out.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(out), f.file.size());
  EXPECT_EQ(NamesIn(f.dir.path()), (std::vector<std::string>{out.filename().string(), "phone.sbf"}));
}

TEST(CliUsedDisk, OnlyRegularFilesAreRead) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  PhoneSbf f;
  test::MakeFifo(f.dir / "pipe.sbf", 0600);
  test::MakeFifo(f.dir / "pipe.smg", 0600);
  fs::create_symlink(f.dir / "pipe.smg", f.dir / "CG5_0x00100000.smg");
  fs::create_symlink("/dev/zero", f.dir / "CG6_0x00100000.smg");
  const std::string out = (f.dir / "out.sbf").string(), fifo = (f.dir / "pipe.sbf").string();
  const std::string fifoImage = (f.dir / "CG5_0x00100000.smg").string(), zero = (f.dir / "CG6_0x00100000.smg").string();
  struct Case {
    std::vector<std::string> args;
    const char* kind;
  } cases[] = {
      {{"split", fifo}, "a FIFO"},
      {{"split", "/dev/urandom"}, "a character device"},
      {{"info", fifo}, "a FIFO"},
      {{"info", "/dev/urandom"}, "a character device"},
      {{"build", out, fifoImage}, "a FIFO"},
      {{"build", out, zero}, "a character device"},
      {{"repack", fifo, out}, "a FIFO"},
      {{"repack", "/dev/urandom", out}, "a character device"},
      {{"repack", f.Sbf(), out, "--add", fifoImage}, "a FIFO"},
      {{"repack", f.Sbf(), out, "--replace", "0=/dev/zero"}, "a character device"},
  };
  for (const Case& c : cases) {
    CliResult r = CliChild(c.args).Wait(seconds(30));
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string("File access denied: ")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(c.kind) + ", not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
  }
  EXPECT_FALSE(fs::exists(f.dir / "SMG"));
  EXPECT_FALSE(fs::exists(out));
}

TEST(CliUsedDisk, SplitInAReadOnlyFolderNamesTheFolderItCannotMake) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  PhoneSbf f;
  OpenToAll(f.dir.path());
  fs::create_directory(f.dir / "ro");
  fs::copy_file(f.dir / "phone.sbf", f.dir / "ro" / "phone.sbf");
  fs::permissions(f.dir / "ro" / "phone.sbf", fs::perms::all);
  fs::permissions(f.dir / "ro", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  CliResult r = RunCli({"split", (f.dir / "ro" / "phone.sbf").string()}, true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "corvane-cli: File access denied: " + (f.dir / "ro" / "SMG").string() + "\n");
  EXPECT_FALSE(fs::exists(f.dir / "ro" / "SMG"));
}

TEST(CliUsedDisk, BuildOf256ImagesIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  std::vector<std::string> args = {"build", (dir / "out.sbf").string()};
  for (int i = 0; i < 256; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CG9_0x%08X.smg", i * 16);
    WriteAll(dir / name, Bytes(16, static_cast<std::uint8_t>(i)));
    args.push_back((dir / name).string());
  }
  CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("holds 256 code groups, but an SBF file holds at most 255"), std::string::npos) << r.err;
  EXPECT_EQ(NamesIn(dir.path()).size(), 256u);  // the images alone

  args.pop_back();
  ASSERT_EQ(RunCli(args).exitCode, 0);
  EXPECT_EQ(ReadAll(dir / "out.sbf")[768], 255);
}

TEST(CliUsedDisk, RemovingAnAddedRowNeverDeletesTheUsersFile) {
  PhoneSbf f;
  ASSERT_EQ(RunCli({"split", f.Sbf()}).exitCode, 0);
  const Bytes mine = Pattern(77, 7);
  // However its path is spelled, the added file is the user's.
  for (const fs::path& spelled :
       {f.dir / "SMG" / "CG7_0x00700000.smg", f.dir / "SMG" / ".." / "SMG" / "CG7_0x00700000.smg"}) {
    WriteAll(f.dir / "SMG" / "CG7_0x00700000.smg", mine);
    CliResult r = RunCli({"repack", f.Sbf(), (f.dir / "o.sbf").string(), "--add", spelled.string(), "--remove", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(f.dir / "SMG" / "CG7_0x00700000.smg"), mine) << spelled;
    EXPECT_EQ(ReadAll(f.dir / "o.sbf")[768], 4);
  }
  // Nor does a repack delete what a split wrote: it works on the SBF file alone.
  ASSERT_EQ(RunCli({"repack", f.Sbf(), (f.dir / "o.sbf").string(), "--remove", "0"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(f.dir / "SMG" / "RDL1_0x00020000.smg"));
}

// A save never replaces one of its own inputs: build once took the first image as OUT and
// wrote the SBF file over it, exit 0. The same file under another name (a hard link, a
// path through a link) counts as the same; repack may write over the SBF file it reads.
TEST(CliUsedDisk, AnOutThatIsAnInputIsRefusedBeforeAnythingIsRead) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  PhoneSbf f;
  const fs::path cg0 = f.dir / "CG0_0x00000000.smg", cg5 = f.dir / "CG5_0x0010A000.smg";
  WriteAll(cg0, f.cg0);
  WriteAll(cg5, f.cg5);
  fs::create_hard_link(cg5, f.dir / "linked.smg");
  fs::create_directory(f.dir / "sub");
  fs::create_directory_symlink(f.dir.path(), f.dir / "sub" / "up");
  OpenToAll(f.dir.path());
  OpenToAll(f.dir / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string out, input;
  } cases[] = {
      {{"build", cg0.string(), cg0.string(), cg5.string()}, cg0.string(), cg0.string()},
      {{"build", cg0.string(), cg5.string(), cg0.string()}, cg0.string(), cg0.string()},
      {{"build", (f.dir / "linked.smg").string(), cg0.string(), cg5.string()},
       (f.dir / "linked.smg").string(),
       cg5.string()},
      {{"build", (f.dir / "sub" / "up" / "CG0_0x00000000.smg").string(), cg0.string()},
       (f.dir / "sub" / "up" / "CG0_0x00000000.smg").string(),
       cg0.string()},
      {{"repack", f.Sbf(), cg5.string(), "--add", cg5.string()}, cg5.string(), cg5.string()},
      {{"repack", f.Sbf(), cg0.string(), "--replace", "1=" + cg0.string()}, cg0.string(), cg0.string()},
  };
  for (const Case& c : cases) {
    // Made unreadable, so that a run that reads them before refusing would fail otherwise.
    fs::permissions(cg0, fs::perms::none);
    fs::permissions(cg5, fs::perms::none);
    CliResult r = RunCli(c.args, true);
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.out << "\n" << r.err;
    EXPECT_EQ(r.err, "corvane-cli: " + c.args[0] + ": OUT \"" + c.out + "\" is the input \"" + c.input +
                         "\", which the save would replace; name another file (see corvane-cli " + c.args[0] +
                         " --help)\n");
    fs::permissions(cg0, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(cg5, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadAll(cg0), f.cg0);
    EXPECT_EQ(ReadAll(cg5), f.cg5);
  }
  // An SBF file edited in place: the new file replaces the old one when complete.
  CliResult r = RunCli({"repack", f.Sbf(), f.Sbf(), "--remove", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(f.Sbf())[768], 3);
}

TEST(CliUsedDisk, UsageErrorsComeBeforeAnythingIsRead) {
  TempDir dir;
  const std::string missing = (dir / "missing.sbf").string(), out = (dir / "o.sbf").string();
  struct Case {
    std::vector<std::string> edits;
    const char* message;
  } cases[] = {
      {{"--replace", "1"}, "--replace: expected N=IMAGE, got \"1\""},
      {{"--remove", "x"}, "--remove: \"x\" is not a row number"},
      {{"--replace", "x=img.smg"}, "--replace: \"x\" is not a row number"},
      {{"--add", "CG5_0x00000000.smg", "--remove", "2y"}, "--remove: \"2y\" is not a row number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"repack", missing, out};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// An empty path names no file, and a word is no number: both are usage errors that
// say so, before anything is read or written.
TEST(CliMessages, EmptyPathsAndWordsForNumbersAreUsageErrors) {
  PhoneSbf f;
  fs::create_directory(f.dir / "tree");
  const std::string sbf = f.Sbf(), out = (f.dir / "o.sbf").string(), tree = (f.dir / "tree").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"split", ""}, "SBF: an empty path names no file"},
      {{"info", ""}, "SBF: an empty path names no file"},
      {{"build", "", sbf}, "OUT: an empty path names no file"},
      {{"build", out, ""}, "IMAGE: an empty path names no file"},
      {{"repack", "", out}, "SBF: an empty path names no file"},
      {{"repack", sbf, ""}, "OUT: an empty path names no file"},
      {{"repack", sbf, out, "--add", ""}, "--add: an empty path names no file"},
      {{"repack", sbf, out, "--replace", "0="}, "--replace: expected N=IMAGE"},
      {{"extract", "", "5"}, "FILE: an empty path names no file"},
      {{"ls", ""}, "FILE: an empty path names no file"},
      {{"pack", "", out}, "FOLDER: an empty path names no file"},
      {{"pack", tree, ""}, "IMAGE: an empty path names no file"},
      {{"pack", tree, out, "--like", ""}, "--like: an empty path names no file"},
      {{"extract", sbf, "5", "--threads", "abc"}, "--threads: \"abc\" is not a whole number"},
      {{"extract", sbf, "5", "--threads", "4x"}, "--threads: \"4x\" is not a whole number"},
      {{"extract", sbf, "abc"}, "NUMBER: \"abc\" is not a whole number"},
      {{"extract", sbf, "5", "--threads", "0"}, "--threads: 0 is not from 1 to 64"},
      {{"extract", sbf, "5", "--threads", "99999999999999999999"},
       "--threads: 99999999999999999999 is not from 1 to 64"},
      {{"extract", (f.dir / "CG5_0x00100000.smg").string(), "300"},
       "NUMBER: \"300\" is no code-group number (0 to 255)"},
      {{"extract", sbf, "300"}, "\"" + sbf + "\" has no row 300: the rows are 0 to 3"},
      {{"ls", sbf, "-1"}, "ROW: \"-1\" is not a row number (rows are numbered from 0)"},
  };
  const auto before = NamesIn(f.dir.path());
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("corvane-cli: " + c.args[0] + ": " + c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(NamesIn(f.dir.path()), before);
}

TEST(CliMessages, NamesFromFilesAreEscaped) {
  CORVANE_LINUX_ONLY("Windows takes no control characters in file names");
  PhoneSbf f;
  const std::string hostile = "a\x1b[2J\x07\nerror: fake";
  const fs::path missing = f.dir / (hostile + ".sbf");
  Bytes damaged = f.file;
  damaged[2000] ^= 0x55;
  WriteAll(f.dir / (hostile + "-damaged.sbf"), damaged);
  WriteAll(f.dir / (hostile + ".smg"), {1});
  const std::string shown = "a\\x1B[2J\\x07\\x0Aerror: fake";
  // In quotes, appended: GCC 12 warns falsely of "\"" + a string when it optimises.
  auto quoted = [](const std::string& text) { return std::string(1, '"').append(text).append(1, '"'); };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"split", missing.string()}, "File not found: " + (f.dir / shown).string() + ".sbf"},
      {{"info", (f.dir / (hostile + "-damaged.sbf")).string()}, shown + "-damaged.sbf is not sound"},
      {{"build", (f.dir / "o.sbf").string(), (f.dir / (hostile + ".smg")).string()},
       quoted((f.dir / shown).string() + ".smg") + " is not named"},
      {{"repack", f.Sbf(), (f.dir / "o.sbf").string(), "--remove", hostile}, quoted(shown) + " is not a row number"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
  }

  // Paths printed as data are escaped too: one path, one line.
  fs::create_directory(f.dir / hostile);
  fs::copy_file(f.dir / "phone.sbf", f.dir / hostile / "phone.sbf");
  fs::create_directory(f.dir / "tree");
  const std::string shownDir = (f.dir / shown).string();
  struct Printed {
    std::vector<std::string> args;
    std::string line;  // the first line of stdout, or the start of one
  } printed[] = {
      {{"info", (f.dir / hostile / "phone.sbf").string()}, "file      " + shownDir + "/phone.sbf\n"},
      {{"split", (f.dir / hostile / "phone.sbf").string()}, "\t" + shownDir + "/SMG/RDL1_0x00020000.smg\n"},
      {{"pack", (f.dir / "tree").string(), (f.dir / hostile / "tree.smg").string()}, shownDir + "/tree.smg\n"},
  };
  for (const Printed& p : printed) {
    CliResult r = RunCli(p.args);
    EXPECT_NE(r.out.find(p.line), std::string::npos) << p.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << p.args[0] << "\n" << r.out;
  }
}

}  // namespace
}  // namespace corvane::test
