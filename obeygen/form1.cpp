#include "obeygen/form1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <exception>

#include "obeygen/failure_box.h"

namespace obeygen {

int TwipsToPixels(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

namespace {

QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace

Form1::Form1(std::string programFolder, FolderLister& lister, FailureBox& box,
             std::function<void(int)> endProgram, QWidget* parent)
    : QWidget(parent),
      programFolder_(std::move(programFolder)),
      box_(box),
      endProgram_(std::move(endProgram)),
      gen_(lister) {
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
}

bool Form1::FormLoad() {
  try {
    OpenObeyFile(gen_, programFolder_);
    return true;
  } catch (const std::exception& error) {
    Fail(error);
    return false;
  }
}

void Form1::Command1Click() {
  try {
    ListRofsTree(gen_, programFolder_);
  } catch (const std::exception& error) {
    Fail(error);
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  FormUnload();
  event->accept();
}

void Form1::FormUnload() {
  try {
    CloseObeyFile(gen_);
  } catch (const std::exception& error) {
    Fail(error);
  }
}

void Form1::Fail(const std::exception& error) {
  box_.ShowFailure(QString::fromStdString(error.what()));
  endProgram_(1);
}

}  // namespace obeygen
