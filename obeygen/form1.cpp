/*
 * Shows a small window whose button lists the ROFS folder. The same gen_ goes to OpenObeyFile in
 * FormLoad, to ListRofsTree at each press and to CloseObeyFile when the window closes, so FormLoad
 * belongs before the first press. Standard exceptions from these calls end in Fail, which shows
 * the text and then ends the program.
 */
#include "obeygen/form1.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <exception>

#include "obeygen/failure_box.h"

namespace obeygen {

// 15 twips make one pixel, rounded to the nearest: 1932 gives 128.8 and so 129.
int TwipsToPixels(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

QString ListedText(std::size_t files, int press) {
  QString text = QStringLiteral("已列出 %1 个文件").arg(files);
  // Without the number of the press, a second listing of as many files would leave the text
  // unchanged.
  if (press > 1) text += QStringLiteral("（第 %1 次）").arg(press);
  return text;
}

QString StartFailureText(const std::string& failure, const std::string& folder) {
  // Both texts go in with one arg() call: chained calls would also replace a "%2" standing in the
  // failure.
  return QStringLiteral(
             "%1\n\nobeygen works in %2: it lists the folder ROFS there into ROFS.obey. To work in a "
             "folder you can write, start it with that folder:\n\n    obeygen FOLDER")
      .arg(QString::fromStdString(failure), QString::fromStdString(folder));
}

namespace {

QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace

Form1::Form1(std::string workFolder, FolderLister& lister, FailureBox& box, std::function<void(int)> endProgram,
             QWidget* parent)
    : QWidget(parent), workFolder_(std::move(workFolder)), box_(box), endProgram_(std::move(endProgram)), gen_(lister) {
  setWindowTitle(QStringLiteral("Obey文件生成工具"));
  resize(TwipsToPixels(2820), TwipsToPixels(2175));

  Label1 = new QLabel(QStringLiteral("把文件夹复制到同目录ROFS目录下"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(TwipsRect(120, 120, 2415, 615));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setWordWrap(true);

  Command1 = new QPushButton(QStringLiteral("点击生成文件"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setGeometry(TwipsRect(360, 960, 1932, 612));
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1Click);

  // Under the button: the ROFS folder in use until a press, then what the press listed.
  const QString rofs = QString::fromStdString(ObeyPathsOf(workFolder_).rofsFolder);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(TwipsRect(120, 1680, 2580, 375));
  // Needs the geometry set above: width() is then 172 pixels, and a path too long for it loses its
  // middle.
  Label2->setText(Label2->fontMetrics().elidedText(rofs, Qt::ElideMiddle, Label2->width()));
  Label2->setToolTip(rofs);
}

bool Form1::FormLoad() {
  try {
    OpenObeyFile(gen_, workFolder_);
    return true;
  } catch (const std::exception& error) {
    // Fail returns if endProgram_ does, so the false tells the caller that the file is not open.
    Fail(StartFailureText(error.what(), workFolder_));
    return false;
  }
}

void Form1::Command1Click() {
  // Caught here because Qt does not support exceptions that leave a slot.
  try {
    const std::size_t files = ListRofsTree(gen_, workFolder_);
    // presses_ goes up only after a listing that succeeded.
    Label2->setText(ListedText(files, ++presses_));
    Label2->setToolTip(QString::fromStdString(ObeyPathsOf(workFolder_).obeyFile));
  } catch (const std::exception& error) {
    Fail(QString::fromStdString(error.what()));
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  FormUnload();
  // Accepted even when FormUnload has reported a failure, so the window closes either way.
  event->accept();
}

void Form1::FormUnload() {
  try {
    CloseObeyFile(gen_);
  } catch (const std::exception& error) {
    Fail(QString::fromStdString(error.what()));
  }
}

void Form1::Fail(const QString& text) {
  box_.ShowFailure(text);
  endProgram_(1);
}

}  // namespace obeygen
