// corvane: the window over an empty code-group table; an SBF file named on the command
// line is opened once the window is shown. The settings keep the files opened last.

#include <QApplication>
#include <QMetaObject>
#include <QSettings>
#include <optional>

#include "mainwindow/command_line.h"
#include "mainwindow/sdi_app_form.h"
#include "mainwindow/tahoma.h"
#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

int main(int argc, char** argv) {
  using namespace corvane::mainwindow;
  AnswerHelpOrVersion(argc, argv);
  QApplication app(argc, argv);
  const std::optional<QString> path = SbfPathArgument(app);
  LoadTahomaStandIn();
  LoadFontsBesideProgram();
  corvane::sbf::CodeGroupTable table;
  QtUserDialogs dialogs;
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("corvane"),
                     QStringLiteral("corvane"));
  TSDIAppForm form(table, dialogs, settings);
  form.show();
  // Queued, so the event loop has shown the window first; the open paints it meanwhile.
  if (path)
    QMetaObject::invokeMethod(
        &form, [&form, &path] { form.OpenSbf(*path); }, Qt::QueuedConnection);
  return QApplication::exec();
}
