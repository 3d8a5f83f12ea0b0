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

}  // namespace corvane::mainwindow
