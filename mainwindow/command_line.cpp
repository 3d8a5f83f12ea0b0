/*
 * Parses the command line in two stages that share one description of the options.
 * AnswerHelpOrVersion works from the raw arguments before any application object exists and makes
 * a plain QCoreApplication only if it has an answer to print. SbfPathArgument needs the real
 * application and yields the file to open, if one was named.
 */
#include "mainwindow/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvane::mainwindow {
namespace {

void Describe(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("corvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
  parser.setApplicationDescription(
      QStringLiteral("Splits SBF firmware files into their code-group images, adds, removes and replaces\n"
                     "images, writes the file tree of a CRAMFS code group, and saves new SBF files."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file.sbf"),
                               QStringLiteral("An SBF file to open at start, as the open command does: it is "
                                              "split into the folder SMG beside it and listed."),
                               QStringLiteral("[file.sbf]"));
}

}  // namespace

void AnswerHelpOrVersion(int argc, char** argv) {
  QCommandLineParser parser;
  Describe(parser);
  QStringList arguments;
  // Collected by hand because QCoreApplication::arguments needs an application object.
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  // A first look only: the window system's own options are not known here.
  parser.parse(arguments);
  if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
      !parser.isSet(QStringLiteral("version")))
    return;
  // The usage line names the program, not the folder it was started from.
  static char name[] = "corvane";
  // A copy, so the caller's argv keeps its first entry. QCoreApplication holds on to count and
  // this array, so both are declared before app and outlive it.
  std::vector<char*> named(argv, argv + argc);
  named[0] = name;
  int count = argc;
  QCoreApplication app(count, named.data());
  // Prints the text asked for and ends the program.
  parser.process(app);
}

std::optional<QString> SbfPathArgument(const QCoreApplication& app) {
  QCommandLineParser parser;
  Describe(parser);
  parser.process(app);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    // The cast fits %lld whatever integer type size() returns.
    std::fprintf(stderr, "corvane: one SBF file at the most, not %lld\n", static_cast<long long>(files.size()));
    std::exit(EXIT_FAILURE);
  }
  if (files.isEmpty()) return std::nullopt;
  return files.constFirst();
}

}  // namespace corvane::mainwindow
