// Shows the window with a split SBF file listed and one row selected, until it is
// closed or killed. For the README's screenshot, taken on a virtual screen:
//   xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'corvane_window_demo & sleep 3;
//     import -window root shot.png; kill $!'

#include <QApplication>
#include <QTableWidget>

#include "mainwindow/tahoma.h"
#include "sbf_fixture.h"
#include "window_harness.h"

using namespace corvane::test;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvane::mainwindow::LoadTahomaStandIn();
  TempDir dir;
  std::vector<DescriptorFields> descriptors = {
      Rdl(3, 0x03FC8000, 0x4000), Rdl(1, 0x03FD0000, 0x8000),  Cg(0, 0x10000000, 0x8000),   Cg(1, 0x10008000, 0x18000),
      Cg(2, 0x10020000, 0x10000), Cg(3, 0x10040000, 0x2000),   Cg(5, 0x10060000, 0x6000),   Cg(34, 0x10100000, 0x30000),
      Cg(35, 0x10400000, 0xC000), Cg(41, 0x10500000, 0x20000), Cg(42, 0x10600000, 0x14000),
  };
  std::vector<Bytes> images;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    images.push_back(Pattern(descriptors[i].end - descriptors[i].start + 1, static_cast<std::uint8_t>(i)));
  WriteAll(dir / "firmware.sbf", WellFormedSbf(descriptors, images));

  Window window;
  window.Open(dir / "firmware.sbf");
  window.ClickRow(7);
  return QApplication::exec();
}
