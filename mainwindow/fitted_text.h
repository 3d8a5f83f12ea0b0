#pragma once
// Text fitted to the room it is shown in. Where it is too long it is cut in the middle,
// with "…", never at its end: a path keeps its first folders and its name. Whoever shows a
// text cut this way keeps the whole of it in a tool tip.

#include <QString>

class QFontMetrics;

namespace corvane::mainwindow {

// One line in width pixels: the whole line when it fits. Otherwise the text from keepFrom
// on (the name of a folder moved aside, say) stays whole and the text before it is cut;
// only when that tail alone does not fit is the whole line cut in the middle. keepFrom
// at or past the end keeps nothing.
QString FitLine(const QString& text, qsizetype keepFrom, const QFontMetrics& metrics, int width);

// The text of a message box, which breaks lines at blanks only: each run without a blank
// (a long path) wider than width is cut in the middle; everything else stays as it is.
QString FitWords(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace corvane::mainwindow
