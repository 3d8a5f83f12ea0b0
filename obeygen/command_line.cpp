/*
 * Reads obeygen's arguments in two steps with the same parser setup. AnswerHelp comes first,
 * before any application object exists, because it makes one of its own to print help or version.
 * WorkFolder then parses strictly and settles the folder.
 */
#include "obeygen/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace obeygen {
namespace {

void Describe(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("obeygen"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OBEYGEN_VERSION));
  parser.setApplicationDescription(
      QStringLiteral("Lists every file of the folder ROFS in FOLDER into FOLDER/ROFS.obey, the build list of a "
                     "ROFS image builder;\nthe list before is kept as ROFS_bak.obey."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The folder to work in (default: the folder that holds obeygen)."),
                               QStringLiteral("[FOLDER]"));
}

}  // namespace

void AnswerHelp(int argc, char** argv) {
  QCommandLineParser parser;
  Describe(parser);
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  // A first look only: the window system's own options are not known here.
  parser.parse(arguments);
  if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version"))) return;
  // The usage line shows the first argument, so it gets the plain name instead of the path typed.
  static char name[] = "obeygen";
  std::vector<char*> named(argv, argv + argc);
  named[0] = name;
  // QCoreApplication keeps a reference to count and the pointer to the arguments, so both must
  // outlive app.
  int count = argc;
  QCoreApplication app(count, named.data());
  parser.process(app);
}

std::string WorkFolder(const QCoreApplication& app) {
  QCommandLineParser parser;
  Describe(parser);
  // Ends the program itself on an unknown option, so only the number of folders is left to check.
  parser.process(app);
  const QStringList folders = parser.positionalArguments();
  if (folders.size() > 1) {
    std::fprintf(stderr, "obeygen: one folder at the most, not %lld\n", static_cast<long long>(folders.size()));
    std::exit(EXIT_FAILURE);
  }
  // A relative FOLDER is resolved against the current folder: "work" in /home gives /home/work.
  const QString folder =
      folders.isEmpty() ? QCoreApplication::applicationDirPath() : QDir(folders.constFirst()).absolutePath();
  // UTF-8 (what QFile makes of a name on Linux, too), with the host's separators.
  return QDir::toNativeSeparators(folder).toStdString();
}

}  // namespace obeygen
