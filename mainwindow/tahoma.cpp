/*
 * Builds the 13-pixel Tahoma font for the form's controls and registers font files with Qt's
 * application-wide database, so that text still finds glyphs where Tahoma is not installed.
 */
#include "mainwindow/tahoma.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

int LoadFontsBesideProgram() {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  QStringList families;
  int loaded = 0;
  const QStringList kinds = {QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.otf")};
  for (const QFileInfo& file : folder.entryInfoList(kinds, QDir::Files, QDir::Name)) {
    const int id = QFontDatabase::addApplicationFont(file.filePath());
    // A file Qt cannot load gives -1 and is left out of the count.
    if (id < 0) continue;
    ++loaded;
    families += QFontDatabase::applicationFontFamilies(id);
  }
  // Qt tries substitutes in list order, so files earlier by name come first.
  if (!families.isEmpty()) QFont::insertSubstitutions(QStringLiteral("Tahoma"), families);
  return loaded;
}

}  // namespace corvane::mainwindow
