/*
 * Measures text in the pixels of the given font and cuts it in the middle where it is too wide,
 * either as one line or run by run.
 */
#include "mainwindow/fitted_text.h"

#include <QFontMetrics>
#include <QRegularExpression>

namespace corvane::mainwindow {

QString FitLine(const QString& text, qsizetype keepFrom, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  if (keepFrom >= 0 && keepFrom < text.size()) {
    const QString tail = text.mid(keepFrom);
    // What the tail leaves for the head: with a width of 300 and a tail of 120, the head gets 180.
    const int room = width - metrics.horizontalAdvance(tail);
    // The cut head keeps at least its first letters and the mark, or it says nothing.
    if (room >= metrics.horizontalAdvance(text.left(4) + QChar(0x2026)))
      return metrics.elidedText(text.left(keepFrom), Qt::ElideMiddle, room) + tail;
  }
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString FitWords(const QString& text, const QFontMetrics& metrics, int width) {
  static const QRegularExpression word(QStringLiteral("[^\\s]+"));
  QString fitted;
  qsizetype at = 0;
  for (QRegularExpressionMatchIterator words = word.globalMatch(text); words.hasNext();) {
    const QRegularExpressionMatch match = words.next();
    // Copies the blanks before the run unchanged, line breaks included, so the message keeps its
    // layout.
    fitted += text.mid(at, match.capturedStart() - at);
    const QString run = match.captured();
    fitted += metrics.horizontalAdvance(run) > width ? metrics.elidedText(run, Qt::ElideMiddle, width) : run;
    at = match.capturedEnd();
  }
  // Adds the blanks after the last run, or the whole text when it has no run.
  return fitted + text.mid(at);
}

}  // namespace corvane::mainwindow
