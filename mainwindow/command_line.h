#pragma once
// corvane's command line: "corvane [file.sbf]", "corvane --help", "corvane --version".

#include <QString>
#include <optional>

class QCoreApplication;

namespace corvane::mainwindow {

// Answers --help or --version on stdout and ends the program with exit code 0; returns
// when neither is asked for. Called before the window system is opened, so that both
// work without a display.
void AnswerHelpOrVersion(int argc, char** argv);

// The SBF file named on the command line, if any. A command line that does not parse is
// reported on stderr and ends the program with exit code 1.
std::optional<QString> SbfPathArgument(const QCoreApplication& app);

}  // namespace corvane::mainwindow
