#pragma once
// The list and the buttons are drawn in Tahoma.

class QFont;

namespace corvane::mainwindow {

// Tahoma with 13-pixel characters.
QFont TahomaFont();

// Where the system has no Tahoma, registers Wine's metric-compatible one (Debian's
// fonts-wine) for this program, so the columns fit their texts as they should.
// Without either, the font system picks the closest sans-serif face.
void LoadTahomaStandIn();

// Registers the fonts that come with the program, in a folder "fonts" beside it (the
// Windows zip carries one that has the Chinese letters of the captions, which wine and
// many a Windows lack), and puts them behind Tahoma, so that letters Tahoma has not are
// drawn from them. Nothing happens where there is no such folder. The number of fonts
// registered.
int LoadFontsBesideProgram();

}  // namespace corvane::mainwindow
