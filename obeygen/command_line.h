#pragma once
// obeygen's command line: "obeygen [FOLDER]" and "obeygen --help".

#include <string>

class QCoreApplication;

namespace obeygen {

// Answers --help and --version on stdout and ends the program with exit code 0; returns
// when neither is asked for. Called before the window system is opened, so that it works
// without a display.
void AnswerHelp(int argc, char** argv);

// The folder to work in: FOLDER when given, else the folder of the program. More than one
// is reported on stderr and ends the program with exit code 1.
std::string WorkFolder(const QCoreApplication& app);

}  // namespace obeygen
