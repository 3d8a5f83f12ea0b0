// Not a test: the window with the real dialogs, at the question a save asks when a tree
// was edited and never packed (and a row marked for its colliding addresses), or with
// "pack" at the box that says what 打包 CG put in, until it is closed or killed. For the
// README's screenshot, taken on a virtual screen:
//   xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'corvane_window_questions_demo & sleep 4;
//     import -window root shot.png; kill $!'

#include <QApplication>
#include <QMetaObject>
#include <QSettings>
#include <QTableWidget>
#include <string>

#include "mainwindow/sdi_app_form.h"
#include "mainwindow/tahoma.h"
#include "mainwindow/user_dialogs.h"
#include "sbf_fixture.h"
#include "vdecsmg/extract_cramfs.h"
#include "window_harness.h"

using namespace corvane::test;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool pack = argc > 1 && std::string(argv[1]) == "pack";
  corvane::mainwindow::LoadTahomaStandIn();
  TempDir dir;
  fs::create_directory(dir / "fw");
  const Bytes root = FirmwareCramfs();
  std::vector<DescriptorFields> descriptors = {
      Rdl(1, 0x03FD0000, 0x8000),
      Cg(0, 0x10000000, 0x8000),
      Cg(1, 0x10008000, 0x18000),
      Cg(2, 0x10020000, 0x10000),
      // Its addresses run into CG2's.
      Cg(3, 0x10028000, 0x2000),
      Cg(5, 0x10060000, 0x6000),
      Cg(34, 0x10100000, static_cast<std::uint32_t>(root.size())),
      Cg(35, 0x10400000, 0xC000),
  };
  WriteFirmwareSbf(dir / "fw" / "phone.sbf", descriptors, root);

  corvane::sbf::CodeGroupTable table;
  corvane::mainwindow::QtUserDialogs dialogs;
  QSettings settings(QString::fromStdString((dir / "corvane.conf").string()), QSettings::IniFormat);
  corvane::mainwindow::TSDIAppForm form(table, dialogs, settings);
  form.show();
  QMetaObject::invokeMethod(
      &form,
      [&] {
        form.OpenSbf(Q(dir / "fw" / "phone.sbf"));
        corvane::vdecsmg::ExtractCramfsImage(dir / "fw" / "SMG" / "CG34_0x10100000.smg", 34, nullptr, nullptr);
        WriteAll(dir / "fw" / "SMG" / "rootCG34" / "etc" / "motd", Text("welcome to the edited firmware\n"));
        WriteAll(dir / "fw" / "SMG" / "rootCG34" / "etc" / "motd~", Text("welcome\n"));
        if (!pack) {
          form.FileSave1Execute();
          return;
        }
        QTableWidget* list = form.findChild<QTableWidget*>(QStringLiteral("ListView1"));
        list->selectRow(6);
        form.PackCGClick();
      },
      Qt::QueuedConnection);
  return QApplication::exec();
}
