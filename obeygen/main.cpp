// obeygen [FOLDER]: lists the folder ROFS in FOLDER (default: beside the program) into
// ROFS.obey there.

#include <QApplication>

#include "obeygen/command_line.h"
#include "obeygen/failure_box.h"
#include "obeygen/folder_lister.h"
#include "obeygen/form1.h"

int main(int argc, char* argv[]) {
  obeygen::AnswerHelp(argc, argv);
  QApplication app(argc, argv);
  const std::string workFolder = obeygen::WorkFolder(app);

  obeygen::HostFolderLister lister;
  obeygen::QtFailureBox box;
  int failedWith = 0;
  auto endProgram = [&failedWith](int code) {
    failedWith = code;
    QCoreApplication::exit(code);
  };

  obeygen::Form1 form(workFolder, lister, box, endProgram);
  if (!form.FormLoad()) return failedWith;
  form.show();
  int code = app.exec();
  return failedWith != 0 ? failedWith : code;
}
