// corvane's command line: an SBF file to open at start, --help and --version.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

struct Run {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the program to its end with the environment changed as given ("NAME" alone removes it).
Run RunProgram(const QStringList& arguments, const QStringList& environment) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& setting : environment) {
    qsizetype eq = setting.indexOf(QLatin1Char('='));
    if (eq < 0)
      env.remove(setting);
    else
      env.insert(setting.left(eq), setting.mid(eq + 1));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(CORVANE_PROGRAM), arguments);
  Run run;
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.exitCode = process.exitCode();
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
#ifdef _WIN32
  // Qt writes its text to the console with Windows' line ends, CR LF.
  run.out.remove(QLatin1Char('\r'));
  run.err.remove(QLatin1Char('\r'));
#endif
  return run;
}

// No display at all, and a window system that needs one: a program that opened it would fail.
const QStringList kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"};
const QStringList kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

}  // namespace

class WindowStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void aFileToOpenAtStartOpensAsTheOpenCommandDoes();
  void aMissingFileToOpenAtStartShowsTheError();
  void theProgramOpensTheFileNamedOnItsCommandLine();
  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();
  void aCommandLineThatDoesNotParseIsRefused_data();
  void aCommandLineThatDoesNotParseIsRefused();
};

void WindowStartupTest::aFileToOpenAtStartOpensAsTheOpenCommandDoes() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Window w;
  w.form().OpenSbf(Q(sample.path));

  QVERIFY(w.dialogs.asked.empty());
  QVERIFY(w.dialogs.errors.empty());
  QCOMPARE(w.ListTexts(), sample.rows);
  QCOMPARE(w.ListTexts(), w.TableTexts(corvane::sbf::CaptionBy::RDLNumber));
  QCOMPARE(w.progress->timeline.first(), QStringLiteral("show@0"));
  QCOMPARE(w.progress->timeline.last(), QStringLiteral("hide"));
  QVERIFY(fs::is_regular_file(dir / "SMG" / "CG34_0x00400000.smg"));
}

void WindowStartupTest::aMissingFileToOpenAtStartShowsTheError() {
  TempDir dir;
  Window w;
  w.form().OpenSbf(Q(dir / "missing.sbf"));
  QCOMPARE(w.dialogs.errors, std::vector<QString>{QStringLiteral("File not found: ") + Q(dir / "missing.sbf")});
  QCOMPARE(w.list()->rowCount(), 0);
  // The window is ready for the open command.
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  w.Open(sample.path);
  QCOMPARE(w.ListTexts(), sample.rows);
}

void WindowStartupTest::theProgramOpensTheFileNamedOnItsCommandLine() {
  TempDir dir;
  SampleSbf sample = WriteSampleSbf(dir.path(), SampleCramfs());
  Bytes cramfs = SampleCramfs();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The user's settings, where the program keeps the files opened last, in the scratch folder.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Q(dir / "config"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(Q(dir.path()));
  // A name relative to the working folder, as a shell passes it.
  process.start(QStringLiteral(CORVANE_PROGRAM), {QStringLiteral("sample.sbf")});
  QVERIFY(process.waitForStarted());

  // The split is done once the last image holds all of its bytes.
  const fs::path last = dir / "SMG" / "CG34_0x00400000.smg";
  QTRY_VERIFY_WITH_TIMEOUT(fs::exists(last) && fs::file_size(last) == cramfs.size(), 120000);
  QCOMPARE(ReadAll(last), cramfs);
  QCOMPARE(ReadAll(dir / "SMG" / "RDL1_0x00020000.smg"), Pattern(64, 1));
  // The window stays open with the list, waiting for commands, and offers the file again
  // in its next run.
  QCOMPARE(process.state(), QProcess::Running);
#ifdef _WIN32
  // Windows keeps the settings in the user's registry (the test prefix's, under wine), the
  // path as Qt writes it, with "/".
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("corvane"),
                     QStringLiteral("corvane"));
  QTRY_COMPARE_WITH_TIMEOUT((settings.sync(), settings.value(QStringLiteral("recentFiles")).toStringList()),
                            QStringList{QDir::fromNativeSeparators(Q(sample.path))}, 30000);
#else
  QTRY_VERIFY_WITH_TIMEOUT(fs::exists(dir / "config" / "corvane" / "corvane.conf"), 30000);
  QSettings settings(Q(dir / "config" / "corvane" / "corvane.conf"), QSettings::IniFormat);
  QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), QStringList{Q(sample.path)});
#endif
  process.kill();
  process.waitForFinished();
}

void WindowStartupTest::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QString>("option");
  for (const char* option : {"--help", "-h", "--help-all", "--version", "-v"}) QTest::newRow(option) << option;
}

void WindowStartupTest::helpAndVersionNeedNoDisplay() {
  QFETCH(QString, option);
  Run run = RunProgram({option, QStringLiteral("ignored.sbf")}, kNoDisplay);
  QCOMPARE(run.exitCode, 0);
  if (option.contains(QLatin1Char('v'))) {
    QCOMPARE(run.out, QStringLiteral("corvane " CORVANE_VERSION "\n"));
    return;
  }
  QVERIFY2(run.out.startsWith(QStringLiteral("Usage: ")), qPrintable(run.out));
  QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Usage: corvane [options] [file.sbf]"));
  for (const char* text : {"--version", "--help", "SMG"}) QVERIFY2(run.out.contains(QLatin1String(text)), text);
}

void WindowStartupTest::aCommandLineThatDoesNotParseIsRefused_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("message");
  QTest::newRow("an unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
  QTest::newRow("two files") << QStringList{"a.sbf", "b.sbf"} << "corvane: one SBF file at the most, not 2";
}

void WindowStartupTest::aCommandLineThatDoesNotParseIsRefused() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, message);
  Run run = RunProgram(arguments, kOffscreen);
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.err.contains(message), qPrintable(run.err));
  QVERIFY(run.out.isEmpty());
}

QTEST_MAIN(WindowStartupTest)
#include "window_startup_test.moc"
