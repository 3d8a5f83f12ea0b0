#include "mainwindow/input_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace corvane::mainwindow {
namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
  }
}

}  // namespace

InputGate::InputGate(QWidget& window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }

InputGate::~InputGate() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputGate::eventFilter(QObject* receiver, QEvent* event) {
  return IsInput(event->type()) && AimedAtWindow(receiver);
}

bool InputGate::AimedAtWindow(QObject* receiver) const {
  // Shortcuts go to actions, which hang below the window they serve; everything else
  // goes to a control. The first widget up the line tells whose window it is.
  for (QObject* object = receiver; object != nullptr; object = object->parent())
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == &window_;
  return false;
}

}  // namespace corvane::mainwindow
