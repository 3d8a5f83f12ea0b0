// 打包 CG and the whole edit loop in the window, the list's context menu, and CRAMFS
// rows known by what their images hold.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "cramfs_pack/pack_cramfs.h"
#include "platform/file.h"
#include "sbf_fixture.h"
#include "support/unprivileged.h"
#include "vdecsmg/cramfs_listing.h"
#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

void WriteString(const fs::path& path, const std::string& text) { WriteAll(path, Text(text)); }

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

const corvane::vdecsmg::ListedEntry* Find(const corvane::vdecsmg::CramfsListing& listing, const std::string& path) {
  for (std::size_t i = 0; i < listing.entries.size(); ++i)
    if (listing.PathOf(i) == path) return &listing.entries[i];
  return nullptr;
}

// Right-clicks the list at a point of its viewport; the menu that opens, if any.
QMenu* RightClick(Window& w, QPoint at) {
  QWidget* viewport = w.list()->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QPoint RowCenter(Window& w, int row) { return w.list()->visualItemRect(w.list()->item(row, 0)).center(); }

}  // namespace

class WindowPackTest : public QObject {
  Q_OBJECT

 private slots:
  void theWholeLoopSavesTheEditedTree();
  void extractingAgainKeepsTheEditsInRootCgDotOne();
  void packCgBringsBackWhatTheImageHad();
  void packCgNeverWritesOverAFileItDidNotMake();
  void aLargerImageIsToldInABoxThatNamesWhatGrew();
  void anImageInAFolderThatCannotBeWrittenIsWorkedOnWhereTheUserChooses();
  void packCgRefusesWhatItCannotPack_data();
  void packCgRefusesWhatItCannotPack();
  void rowsAreCramfsByWhatTheirImagesHold();
  void theContextMenuOfARowHoldsItsCommands();
};

void WindowPackTest::theWholeLoopSavesTheEditedTree() {
  // Open, 解析 CG, edit a file, 打包 CG, save: the saved file splits back to the edited tree.
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  WriteString(root / "hello", "hello from the edited firmware\n");
  WriteString(root / "etc" / "added.txt", "a new file\n");
  fs::remove(root / "etc" / "conf");
  const Tree edited = Snapshot(root);

  w.ClickRow(4);
  w.progress->timeline.clear();
  w.Click("PackCG");
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));
  QCOMPARE(w.progress->timeline.first(), QStringLiteral("show@0"));
  QCOMPARE(w.progress->timeline.last(), QStringLiteral("hide"));
  const fs::path packed = dir / "SMG" / "CG34_0x00400000_1.smg";
  QCOMPARE(w.table.Entries[4].FileName, packed);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::CGNumber));
  QCOMPARE(w.ShownTitle(), QStringLiteral("Ravelin - sample.sbf*"));

  w.dialogs.answers.push_back(Q(dir / "edited.sbf"));
  w.action("FileSave1")->trigger();
  QVERIFY(w.dialogs.errors.empty());

  TempDir other;
  fs::copy_file(dir / "edited.sbf", other / "edited.sbf");
  Window again;
  again.OpenAndExtract(other / "edited.sbf");
  QVERIFY(again.dialogs.errors.empty());
  QCOMPARE(ReadAll(other / "SMG" / "CG34_0x00400000.smg"), ReadAll(packed));
  const std::string diff = DiffTrees(edited, Snapshot(other / "SMG" / "rootCG34"));
  QVERIFY2(diff.empty(), diff.c_str());
}

void WindowPackTest::extractingAgainKeepsTheEditsInRootCgDotOne() {
  // 解析 CG over an edited tree: the edits go aside whole, the fresh tree is the stock one.
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  const Tree stock = Snapshot(root);
  WriteString(root / "hello", "hello from the edited firmware\n");
  WriteString(root / "etc" / "added.txt", "a new file\n");
  fs::remove(root / "etc" / "conf");
  const Tree edited = Snapshot(root);

  w.ClickRow(4);
  w.Click("ParseCG");
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));
  std::string diff = DiffTrees(edited, Snapshot(dir / "SMG" / "rootCG34.1"));
  QVERIFY2(diff.empty(), diff.c_str());
  diff = DiffTrees(stock, Snapshot(root));
  QVERIFY2(diff.empty(), diff.c_str());
  QVERIFY(w.statusBar()->currentMessage().endsWith(HostSeparators("the earlier tree is kept as SMG/rootCG34.1")));

  // Once more: the stock tree goes to the next free number; the edits stay where they are.
  w.ClickRow(4);
  w.Click("ParseCG");
  QVERIFY(w.dialogs.errors.empty());
  diff = DiffTrees(edited, Snapshot(dir / "SMG" / "rootCG34.1"));
  QVERIFY2(diff.empty(), diff.c_str());
  diff = DiffTrees(stock, Snapshot(dir / "SMG" / "rootCG34.2"));
  QVERIFY2(diff.empty(), diff.c_str());
}

void WindowPackTest::anImageInAFolderThatCannotBeWrittenIsWorkedOnWhereTheUserChooses() {
  CORVANE_WINDOW_LINUX_ONLY(kNoModes);
  // Row 4 takes an image from a read-only medium: 解析 CG asks once where to work, and
  // 打包 CG finds the tree there and writes its image there too.
  TempDir dir, work;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  const fs::path cdrom = dir / "cdrom", image = cdrom / "CG34_0x00400000.smg";
  fs::create_directory(cdrom);
  WriteAll(image, SampleCramfs());
  fs::permissions(cdrom, fs::perms::owner_read | fs::perms::owner_exec);
  Window w;
  w.Open(sample.path);
  w.ClickRow(4);
  w.dialogs.answers.push_back(Q(image));
  w.Click("ReplBtn");
  QCOMPARE(w.table.Entries[4].FileName, image);
  TempDir other;
  {
    PermissionsBite asAUser;  // the window's check runs on this thread
    // 打包 CG first, in a folder that holds no tree: refused, and the folder is not kept.
    w.dialogs.answers.push_back(Q(other.path()));
    w.ClickRow(4);
    w.Click("PackCG");
    QCOMPARE(w.dialogs.asked.back().kind, QStringLiteral("folder"));
    QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
    QVERIFY(w.dialogs.errors[0].contains(QStringLiteral("Extract the image first")));
    QVERIFY(fs::is_empty(other.path()));
    w.dialogs.errors.clear();

    // Cancelled: nothing is extracted, and nothing is said.
    const std::size_t before = w.dialogs.asked.size();
    w.ClickRow(4);
    w.Click("ParseCG");
    QCOMPARE(w.dialogs.asked.size(), before + 1);
    QCOMPARE(w.dialogs.asked.back().kind, QStringLiteral("folder"));
    QCOMPARE(w.dialogs.asked.back().title, Q(cdrom) + " cannot be written: choose a folder to work in");
    QVERIFY(w.dialogs.errors.empty());
    QVERIFY(fs::is_empty(work.path()));

    w.dialogs.answers.push_back(Q(work.path()));
    w.ClickRow(4);
    w.Click("ParseCG");
  }
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));
  QCOMPARE(ReadAll(work / "rootCG34" / "hello"), Text("hi"));
  WriteString(work / "rootCG34" / "hello", "hello from the edited firmware\n");

  const std::size_t asked = w.dialogs.asked.size();
  {
    PermissionsBite asAUser;
    w.ClickRow(4);
    w.Click("PackCG");
  }
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));
  QCOMPARE(w.dialogs.asked.size(), asked);  // the folder chosen for the image is kept
  const fs::path packed = work / "CG34_0x00400000_1.smg";
  QCOMPARE(w.table.Entries[4].FileName, packed);
  const corvane::vdecsmg::CramfsListing listing = corvane::vdecsmg::ListCramfsImage(packed);
  const auto* hello = Find(listing, "hello");
  QVERIFY(hello != nullptr);
  QCOMPARE(hello->entry.Size(), 31u);
  fs::permissions(cdrom, fs::perms::owner_all);
  QCOMPARE(Names(cdrom), (std::set<std::string>{"CG34_0x00400000.smg"}));
}

void WindowPackTest::packCgBringsBackWhatTheImageHad() {
  TempDir dir;
  const Bytes image = FirmwareCramfs();
  SampleSbf sample = WriteSampleSbf(dir.path(), image);
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  // On disk the link is a file holding its target and the device a 4-byte file.
  QCOMPARE(ReadAll(root / "bin" / "ls"), Text("busybox"));
  QVERIFY(fs::is_regular_file(root / "dev" / "console.dev"));
  WriteString(root / "etc" / "motd", "welcome to the edited firmware\n");
  std::string notes;
  for (int i = 0; notes.size() < 12000; ++i)
    notes += "entry " + std::to_string(i * 7919 % 1000) + ": the firmware keeps page " + std::to_string(i % 37) + "\n";
  WriteString(root / "etc" / "notes", notes);

  const auto before = w.table.Entries[4];
  w.ClickRow(4);
  w.Click("PackCG");
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));

  const fs::path packed = dir / "SMG" / "CG34_0x00400000_1.smg";
  const auto& row = w.table.Entries[4];
  // Replaced as 替换 does: the new file's end address and checksum, the rest kept.
  const auto size = static_cast<std::uint32_t>(fs::file_size(packed));
  QCOMPARE(row.FileName, packed);
  const std::uint32_t start = before.Descriptor.StartAddr;
  QCOMPARE(std::uint32_t(row.Descriptor.StartAddr), start);
  QCOMPARE(std::uint32_t(row.Descriptor.EndAddr), start + size - 1);
  std::uint32_t sum = 0;
  for (std::uint8_t b : ReadAll(packed)) sum += b;
  QCOMPARE(std::uint32_t(row.Descriptor.Checksum), sum & 0xFFFFu);
  QCOMPARE(w.ListTexts()[4][2], QStringLiteral("%1").arg(start + size - 1, 8, 16, QLatin1Char('0')).toUpper());
  // Every page in its smallest stream or the old image's where that is no longer: the
  // image pack --best --like makes.
  corvane::cramfs_pack::PackOptions best;
  best.like = before.FileName;
  best.compression = corvane::cramfs_pack::Effort::Best;
  const corvane::cramfs_pack::PackSummary summary =
      corvane::cramfs_pack::PackCramfsImage(root, dir / "best.smg", best, nullptr, nullptr);
  QCOMPARE(ReadAll(packed), ReadAll(dir / "best.smg"));
  // motd and notes changed or are new; busybox and the link ls may keep theirs.
  QCOMPARE(summary.reusedFiles + summary.compressedFiles, 4u);
  QVERIFY(summary.compressedFiles >= 2);
  // The new image and its size beside the old one's, with the difference.
  const QLocale english(QLocale::English);
  const QString difference =
      size < image.size()   ? QStringLiteral("%1 bytes smaller").arg(english.toString(qulonglong(image.size() - size)))
      : size > image.size() ? QStringLiteral("%1 bytes larger").arg(english.toString(qulonglong(size - image.size())))
                            : QStringLiteral("the same size");
  const QString sizes =
      QStringLiteral(", %1 bytes (was %2, %3)")
          .arg(english.toString(size), english.toString(static_cast<qulonglong>(image.size())), difference);
  const QString changes = QStringLiteral("; 1 file changed, 1 added");
  QCOMPARE(w.statusBar()->toolTip(), "Packed rootCG34: " + Q(packed) + sizes + changes);
  // Wide enough, the bar shows it all, paths from the SBF file's folder.
  w.form().resize(1000, w.form().height());
  QTRY_COMPARE(w.statusBar()->currentMessage(),
               HostSeparators("Packed rootCG34: SMG/CG34_0x00400000_1.smg") + sizes + changes);
  // The box counts the files that kept the old image's pages.
  QCOMPARE(w.dialogs.details.size(), std::size_t{1});
  QVERIFY2(w.dialogs.details[0].text.contains(
               QStringLiteral("%1 kept the old image's stored pages, %2 compressed anew.")
                   .arg(summary.reusedFiles == 1 ? QStringLiteral("1 file")
                                                 : QStringLiteral("%1 files").arg(summary.reusedFiles))
                   .arg(summary.compressedFiles)),
           qPrintable(w.dialogs.details[0].text));

  const auto listing = corvane::vdecsmg::ListCramfsImage(packed);
  QVERIFY(listing.problems.empty());
  QVERIFY(listing.CrcMatches());
  struct Expect {
    const char* path;
    unsigned type;  // 4 folder, 8 file, 10 link, 2 character device
    unsigned mode;
    std::uint32_t size;
  } expected[] = {
      {"bin/busybox", 8, 04755, 60000},   {"bin/ls", 10, 0777, 7},
      {"dev/console", 2, 0600, 0x000501}, {"etc", 4, 0750, 0},
      {"etc/motd", 8, 0644, 31},
  };
  for (const Expect& e : expected) {
    const auto* entry = Find(listing, e.path);
    QVERIFY2(entry != nullptr, e.path);
    QCOMPARE(entry->entry.FileType(), e.type);
    QCOMPARE(entry->entry.Mode() & 07777u, e.mode);
    if (e.type != 4) QCOMPARE(entry->entry.Size(), e.size);
  }
  corvane::platform::File packedFile = corvane::platform::File::OpenRead(packed);
  QCOMPARE(corvane::vdecsmg::LinkTargetReader(packedFile, listing).Read(Find(listing, "bin/ls")->entry).text,
           std::string("busybox"));
  QVERIFY(Find(listing, "dev/console.dev") == nullptr);

  best.compression = corvane::cramfs_pack::Effort::Default;
  corvane::cramfs_pack::PackCramfsImage(root, dir / "default.smg", best, nullptr, nullptr);
  QVERIFY(ReadAll(packed) != ReadAll(dir / "default.smg"));
}

void WindowPackTest::aLargerImageIsToldInABoxThatNamesWhatGrew() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  const fs::path root = dir / "SMG" / "rootCG34";
  std::string noise(60000, '\0');
  std::uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  WriteString(root / "etc" / "blob", noise);

  w.ClickRow(4);
  w.Click("PackCG");
  QVERIFY2(w.dialogs.errors.empty(), w.dialogs.errors.empty() ? "" : qPrintable(w.dialogs.errors[0]));
  const auto old = fs::file_size(sample.path.parent_path() / "SMG" / "CG34_0x00400000.smg");
  const auto packed = fs::file_size(dir / "SMG" / "CG34_0x00400000_1.smg");
  QVERIFY(packed > old);
  QCOMPARE(w.dialogs.warnings.size(), std::size_t{1});
  QCOMPARE(w.dialogs.warnings[0].first, QStringLiteral("Larger image"));
  const QString text = w.dialogs.warnings[0].second;
  QVERIFY2(text.startsWith(QStringLiteral("the new image takes %1 bytes more").arg(packed - old)), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("the data that grew most: /etc/blob (+")), qPrintable(text));
  const QString larger = QStringLiteral("(was %1, %2 bytes larger)")
                             .arg(QLocale(QLocale::English).toString(qulonglong(old)),
                                  QLocale(QLocale::English).toString(qulonglong(packed - old)));
  QVERIFY2(w.statusBar()->toolTip().contains(larger), qPrintable(w.statusBar()->toolTip()));
}

void WindowPackTest::packCgNeverWritesOverAFileItDidNotMake() {
  CORVANE_WINDOW_LINUX_ONLY(kNoLinks);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.OpenAndExtract(sample.path);
  // A file of the user's has the first name; a link has the second, pointing elsewhere.
  const fs::path smg = dir / "SMG";
  WriteAll(smg / "CG34_0x00400000_1.smg", Pattern(100, 1));
  WriteAll(dir / "target", Pattern(10, 2));
  fs::create_symlink(dir / "target", smg / "CG34_0x00400000_2.smg");

  for (const char* made : {"CG34_0x00400000_3.smg", "CG34_0x00400000_4.smg"}) {
    w.ClickRow(4);
    w.Click("PackCG");
    QVERIFY(w.dialogs.errors.empty());
    QCOMPARE(w.table.Entries[4].FileName, smg / made);
  }
  QCOMPARE(ReadAll(smg / "CG34_0x00400000_1.smg"), Pattern(100, 1));
  QCOMPARE(ReadAll(dir / "target"), Pattern(10, 2));
  QVERIFY(fs::is_symlink(smg / "CG34_0x00400000_2.smg"));
  // The tree packs to the same bytes each time.
  QCOMPARE(ReadAll(smg / "CG34_0x00400000_3.smg"), ReadAll(smg / "CG34_0x00400000_4.smg"));
}

void WindowPackTest::packCgRefusesWhatItCannotPack_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("prepare");  // "extract", "nothing", "extract, name too long"
  QTest::addColumn<QString>("message");  // with %1 for the SMG folder; "..." ends a start
  QTest::newRow("nothing extracted") << 4 << "nothing"
                                     << "CG34 has no extracted tree to pack: there is no folder %1/rootCG34. "
                                        "Extract the image first (解析 CG).";
  QTest::newRow("rootCG<n> is a file") << 4 << "a file"
                                       << "CG34 has no extracted tree to pack: there is no folder %1/rootCG34. "
                                          "Extract the image first (解析 CG).";
  QTest::newRow("an image without CRAMFS") << 0 << "extract"
                                           << "RDL1's image holds no CRAMFS file system";
  QTest::newRow("a tree the format cannot hold") << 4 << "extract, name too long"
                                                 << "...";
}

void WindowPackTest::packCgRefusesWhatItCannotPack() {
  QFETCH(int, row);
  QFETCH(QString, prepare);
  QFETCH(QString, message);
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);
  const fs::path smg = dir / "SMG";
  if (prepare.startsWith(QStringLiteral("extract"))) {
    w.ClickRow(4);
    w.Click("ParseCG");
  }
  if (prepare == QStringLiteral("a file")) WriteAll(smg / "rootCG34", Pattern(3));
  if (prepare.endsWith(QStringLiteral("name too long"))) WriteAll(smg / "rootCG34" / std::string(253, 'n'), Pattern(3));
  const auto table = TableSnapshot(w.table);
  const auto names = Names(smg);
  const QString title = w.ShownTitle();
  w.progress->timeline.clear();

  w.ClickRow(row);
  w.Click("PackCG");

  QCOMPARE(w.dialogs.errors.size(), std::size_t{1});
  if (message == QStringLiteral("..."))
    QVERIFY2(w.dialogs.errors[0].contains(QString(253, QLatin1Char('n'))), qPrintable(w.dialogs.errors[0]));
  else
    QCOMPARE(w.dialogs.errors[0],
             HostSeparators(message.contains(QStringLiteral("%1")) ? message.arg(Q(smg)) : message));
  // Nothing new beside the image, the row as it was, and no bar for a pack that never began.
  QCOMPARE(Names(smg), names);
  QCOMPARE(TableSnapshot(w.table), table);
  QCOMPARE(w.ShownTitle(), title);
  if (message != QStringLiteral("...")) QVERIFY(w.progress->timeline.isEmpty());
}

void WindowPackTest::rowsAreCramfsByWhatTheirImagesHold() {
  TempDir dir;
  const Bytes cramfs = SampleCramfs();
  struct Row {
    const char* caption;
    std::uint8_t cg;
    Bytes image;
    const char* fsType;
    bool extracts;
  } rows[] = {
      {"CG5", 5, Pattern(300, 1), "N/A", false},
      // The number plays no part: the image holds none.
      {"CG37", 37, Pattern(300, 2), "N/A", false},
      // The image holds one whatever the number says, also behind a prefix.
      {"CG50", 50, cramfs, "CRAMFS", true},
      {"CG51", 51, WithPrefix(cramfs, 0xFFFFFFFFu), "CRAMFS", true},
      // Extraction reads a prefix that does not start with FFFFFFFF as the file system.
      {"CG52", 52, WithPrefix(cramfs, 0x12345678u), "N/A", false},
  };
  std::vector<DescriptorFields> descriptors;
  std::vector<Bytes> images;
  std::uint32_t at = 0x00100000;
  for (const Row& r : rows) {
    descriptors.push_back(Cg(r.cg, at, static_cast<std::uint32_t>(r.image.size())));
    images.push_back(r.image);
    at += 0x00100000;
  }
  WriteAll(dir / "mixed.sbf", WellFormedSbf(descriptors, images));
  Window w;
  w.Open(dir / "mixed.sbf");
  QVERIFY(w.dialogs.errors.empty());

  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& r = rows[i];
    QCOMPARE(w.ListTexts()[i][0], QString::fromLatin1(r.caption));
    QCOMPARE(w.ListTexts()[i][3], QString::fromLatin1(r.fsType));
    const std::size_t errors = w.dialogs.errors.size();
    w.ClickRow(i);
    w.Click("ParseCG");
    const fs::path root = dir / "SMG" / ("rootCG" + std::to_string(r.cg));
    if (r.extracts) {
      QCOMPARE(w.dialogs.errors.size(), errors);
      QCOMPARE(ReadAll(root / "hello"), Text("hi"));
    } else {
      QCOMPARE(w.dialogs.errors.size(), errors + 1);
      QCOMPARE(w.dialogs.errors.back(), QString::fromLatin1(r.caption) + "'s image holds no CRAMFS file system");
      QVERIFY(!fs::exists(root));
      QVERIFY(!fs::exists(root.string() + ".dev"));
    }
  }
  // An image added later is looked at too.
  w.dialogs.answers.push_back(Q(dir / "CG60_0x00700000.smg"));
  WriteAll(dir / "CG60_0x00700000.smg", cramfs);
  w.Click("AddCG");
  const QString end = QStringLiteral("%1").arg(0x00700000 + cramfs.size() - 1, 8, 16, QLatin1Char('0')).toUpper();
  QCOMPARE(w.ListTexts().back(), (QStringList{"CG60", "00700000", end, "CRAMFS"}));
  QVERIFY(w.bar()->isHidden());
}

void WindowPackTest::theContextMenuOfARowHoldsItsCommands() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.Open(sample.path);

  // Below the last row there is no menu.
  QVERIFY(RightClick(w, QPoint(20, w.list()->viewport()->height() - 3)) == nullptr);

  // On a row: the row under the pointer is selected and the menu holds its commands.
  w.ClickRow(1);
  QMenu* menu = RightClick(w, RowCenter(w, 4));
  QVERIFY(menu != nullptr);
  QCOMPARE(w.list()->selectionModel()->selectedRows().value(0).row(), 4);
  QStringList texts;
  for (QAction* item : menu->actions()) texts.append(item->text());
  QCOMPARE(texts, (QStringList{"解析 CG", "打包 CG", "替换", "移除"}));
  QCOMPARE(menu->actions().at(3)->shortcut(), QKeySequence(QKeySequence::Delete));

  // Each item runs its command on that row.
  struct Step {
    int item;
    std::function<bool()> done;
  } steps[] = {
      {0, [&] { return fs::exists(dir / "SMG" / "rootCG34" / "hello"); }},
      {1, [&] { return w.table.Entries[4].FileName == dir / "SMG" / "CG34_0x00400000_1.smg"; }},
      {2, [&] { return w.table.Entries[4].FileName == dir / "CG9_0x00300000.smg"; }},
      {3, [&] { return w.table.Entries.size() == 4; }},
  };
  WriteAll(dir / "CG9_0x00300000.smg", Pattern(64, 9));
  for (const Step& step : steps) {
    menu = RightClick(w, RowCenter(w, 4));
    QVERIFY(menu != nullptr);
    QAction* item = menu->actions().at(step.item);
    menu->close();
    if (step.item == 2) w.dialogs.answers.push_back(Q(dir / "CG9_0x00300000.smg"));
    item->trigger();
    QVERIFY2(step.done(), qPrintable(item->text()));
  }
  QVERIFY(w.dialogs.errors.empty());
}

QTEST_MAIN(WindowPackTest)
#include "window_pack_test.moc"
