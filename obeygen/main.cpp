// obeygen: lists the folder ROFS beside the program into ROFS.obey beside the program.

#include <QApplication>
#include <QFile>

#include "obeygen/failure_box.h"
#include "obeygen/folder_lister.h"
#include "obeygen/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("obeygen"));

  const std::string programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  obeygen::HostFolderLister lister;
  obeygen::QtFailureBox box;
  int failedWith = 0;
  auto endProgram = [&failedWith](int code) {
    failedWith = code;
    QCoreApplication::exit(code);
  };

  obeygen::Form1 form(programFolder, lister, box, endProgram);
  if (!form.FormLoad()) return failedWith;
  form.show();
  int code = app.exec();
  return failedWith != 0 ? failedWith : code;
}
