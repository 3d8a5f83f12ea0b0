// Not a test: takes the window through the edit loop up to a step and stays there until
// it is closed or killed, for screenshots on a virtual screen. Steps: 1 open, 2 解析 CG,
// 3 the tree edited and the row's context menu up, 4 打包 CG, 5 save.
//   xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'corvane_window_loop_demo 4 & sleep 3;
//     import -window root shot.png; kill $!'

#include <QApplication>
#include <QContextMenuEvent>
#include <QTableWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mainwindow/tahoma.h"
#include "sbf_fixture.h"
#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvane::mainwindow::LoadTahomaStandIn();
  const int step = argc > 1 ? std::atoi(argv[1]) : 5;
  TempDir dir;
  fs::create_directory(dir / "fw");
  const Bytes root = FirmwareCramfs();
  std::vector<DescriptorFields> descriptors = {
      Rdl(1, 0x03FD0000, 0x8000), Cg(0, 0x10000000, 0x8000),
      Cg(1, 0x10008000, 0x18000), Cg(2, 0x10020000, 0x10000),
      Cg(5, 0x10060000, 0x6000),  Cg(34, 0x10100000, static_cast<std::uint32_t>(root.size())),
      Cg(35, 0x10400000, 0xC000),
  };
  WriteFirmwareSbf(dir / "fw" / "phone.sbf", descriptors, root);

  Window window;
  const int row = 5;
  if (step >= 1) window.Open(dir / "fw" / "phone.sbf");
  if (step >= 2) {
    window.ClickRow(row);
    window.Click("ParseCG");
  }
  if (step >= 3) WriteAll(dir / "fw" / "SMG" / "rootCG34" / "etc" / "motd", Text("welcome to the edited firmware\n"));
  if (step == 3) {
    QWidget* viewport = window.list()->viewport();
    const QPoint at = window.list()->visualItemRect(window.list()->item(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
  }
  if (step >= 4) {
    window.ClickRow(row);
    window.Click("PackCG");
  }
  if (step >= 5) {
    window.dialogs.answers.push_back(Q(dir / "fw" / "phone-edited.sbf"));
    window.form().FileSave1Execute();
  }
  for (const QString& error : window.dialogs.errors) std::fprintf(stderr, "error: %s\n", qPrintable(error));
  std::fprintf(stderr, "title: %s\n", qPrintable(window.ShownTitle()));
  return QApplication::exec();
}
