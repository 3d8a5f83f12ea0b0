#pragma once
// The message box that states a failure before the program ends. Tests put their own
// in its place, so no real box ever opens under test.

#include <QString>

class QWidget;

namespace obeygen {

class FailureBox {
 public:
  virtual ~FailureBox() = default;
  virtual void ShowFailure(const QString& text) = 0;
};

class QtFailureBox : public FailureBox {
 public:
  void ShowFailure(const QString& text) override;
};

}  // namespace obeygen
