#include "mainwindow/tahoma.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace corvane::mainwindow {

QFont TahomaFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma")});
  font.setPixelSize(13);
  return font;
}

void LoadTahomaStandIn() {
  if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return;
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
}

}  // namespace corvane::mainwindow
