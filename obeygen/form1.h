#pragma once
// obeygen's only window: one line of help, one button, and a line that says where it
// works and, once the button has been pressed, how many files it listed. It holds the
// controls and their handlers; the work is done by the operations of obey_generator.h.

#include <QWidget>
#include <functional>
#include <string>

#include "obeygen/obey_generator.h"

class QCloseEvent;
class QLabel;
class QPushButton;

namespace obeygen {

class FailureBox;

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // workFolder holds ROFS and gets ROFS.obey. endProgram is called with an exit code
  // after a failure has been shown.
  Form1(std::string workFolder, FolderLister& lister, FailureBox& box, std::function<void(int)> endProgram,
        QWidget* parent = nullptr);

  // Runs before the window is shown. False when the program is to end.
  bool FormLoad();
  void Command1Click();

  QLabel* Label1;
  QPushButton* Command1;
  QLabel* Label2;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormUnload();
  void Fail(const QString& text);

  std::string workFolder_;
  FailureBox& box_;
  std::function<void(int)> endProgram_;
  TObeyGen gen_;
  int presses_ = 0;
};

// A length in twips as screen pixels, at 15 twips per pixel.
int TwipsToPixels(int twips);

// What the window says after a press: "已列出 3 个文件", then "已列出 3 个文件（第 2 次）".
QString ListedText(std::size_t files, int press);

// The failure box of a start that could not write in folder: the failure, the folder and
// how to start obeygen in another one.
QString StartFailureText(const std::string& failure, const std::string& folder);

}  // namespace obeygen
