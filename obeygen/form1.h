#pragma once
// obeygen's only window: one line of help and one button. It holds the controls and
// their handlers; the work is done by the operations of obey_generator.h.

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
  // endProgram is called with an exit code after a failure has been shown.
  Form1(std::string programFolder, FolderLister& lister, FailureBox& box,
        std::function<void(int)> endProgram, QWidget* parent = nullptr);

  // Runs before the window is shown. False when the program is to end.
  bool FormLoad();
  void Command1Click();

  QLabel* Label1;
  QPushButton* Command1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormUnload();
  void Fail(const std::exception& error);

  std::string programFolder_;
  FailureBox& box_;
  std::function<void(int)> endProgram_;
  TObeyGen gen_;
};

// A length in twips as screen pixels, at 15 twips per pixel.
int TwipsToPixels(int twips);

}  // namespace obeygen
