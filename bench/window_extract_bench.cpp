// Times the window's 解析 CG: adds IMAGE through the add command, selects its row, clicks
// 解析 CG and prints the seconds from the click until the command is done. bench/run sets
// it beside `corvane-cli extract` of the same image.
//
//   bench_window_extract CG42_0x10000000.smg     (a CRAMFS code group: 34, 37, 41, 42 or 43)
//
// Runs on whatever window system Qt is given (QT_QPA_PLATFORM=offscreen needs none).
// Exits 1 when a command shows an error or the row is no CRAMFS row.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <cstdio>

#include "mainwindow/sdi_app_form.h"
#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

namespace {

// The add dialog answers with the image; a box goes to stderr.
class AnswerImage : public corvane::mainwindow::UserDialogs {
 public:
  explicit AnswerImage(QString image) : image_(std::move(image)) {}
  std::optional<QString> OpenPath(QWidget*, const QString&, const QString&, const QString&) override { return image_; }
  std::optional<QString> SavePath(QWidget*, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> FolderPath(QWidget*, const QString&, const QString&) override { return std::nullopt; }
  void ShowError(QWidget*, const QString& text) override {
    std::fprintf(stderr, "bench_window_extract: %s\n", qPrintable(text));
    ++errors;
  }
  void ShowWarning(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "warning: %s: %s\n", qPrintable(title), qPrintable(text));
  }
  void ShowDetails(QWidget*, const QString&, const QString&, const QString&) override {}
  corvane::mainwindow::EditsAnswer AskToSaveEdits(QWidget*, const QString&) override {
    return corvane::mainwindow::EditsAnswer::Discard;
  }
  // No question is expected while adding and extracting one image: one that comes is
  // answered by going back and counted as a failure.
  std::optional<int> Ask(QWidget*, const corvane::mainwindow::Question& question) override {
    std::fprintf(stderr, "bench_window_extract: unexpected question: %s\n", qPrintable(question.text));
    ++errors;
    return std::nullopt;
  }
  int errors = 0;

 private:
  QString image_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_window_extract CG<n>_0x<8 hex digits>.smg\n");
    return 2;
  }
  corvane::sbf::CodeGroupTable table;
  AnswerImage dialogs(QString::fromLocal8Bit(argv[1]));
  // Nothing is written there: the bench opens no SBF file.
  QSettings settings(QDir::temp().filePath(QStringLiteral("bench_window_extract.ini")), QSettings::IniFormat);
  corvane::mainwindow::TSDIAppForm form(table, dialogs, settings);
  form.show();
  QApplication::processEvents();

  form.findChild<QPushButton*>(QStringLiteral("AddCG"))->click();
  if (dialogs.errors > 0) return 1;
  if (table.Entries.size() != 1 || table.Entries[0].IsCramfs != 1) {
    std::fprintf(stderr, "bench_window_extract: %s is no CRAMFS code group\n", argv[1]);
    return 1;
  }
  form.findChild<QTableWidget*>(QStringLiteral("ListView1"))->selectRow(0);
  QApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  form.findChild<QPushButton*>(QStringLiteral("ParseCG"))->click();
  const qint64 nanoseconds = timer.nsecsElapsed();
  if (dialogs.errors > 0) return 1;
  std::printf("%.6f\n", static_cast<double>(nanoseconds) / 1e9);
  return 0;
}
