#pragma once
// While one exists, a window takes no input: clicks, keys, the wheel, context menus and
// shortcuts aimed at it or at any of its controls and actions are dropped, not queued.
// The window keeps its look and goes on painting; windows of their own, such as a
// message box shown meanwhile, still take their input.

#include <QObject>

class QWidget;

namespace corvane::mainwindow {

class InputGate : public QObject {
 public:
  explicit InputGate(QWidget& window);
  ~InputGate() override;
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool AimedAtWindow(QObject* receiver) const;

  QWidget& window_;
};

}  // namespace corvane::mainwindow
