/*
 * Shows a failure in a modal box and waits until it is dismissed.
 */
#include "obeygen/failure_box.h"

#include <QMessageBox>

namespace obeygen {

void QtFailureBox::ShowFailure(const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("obeygen"), text); }

}  // namespace obeygen
