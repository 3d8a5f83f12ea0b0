// corvane: the window over an empty code-group table. No arguments, no settings.

#include <QApplication>

#include "mainwindow/sdi_app_form.h"
#include "mainwindow/tahoma.h"
#include "mainwindow/user_dialogs.h"
#include "sbf/code_group_table.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvane::mainwindow::LoadTahomaStandIn();
  corvane::sbf::CodeGroupTable table;
  corvane::mainwindow::QtUserDialogs dialogs;
  corvane::mainwindow::TSDIAppForm form(table, dialogs);
  form.show();
  return QApplication::exec();
}
