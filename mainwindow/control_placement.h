#pragma once
// Where the form's controls sit: each at its opening place in the client area, and how it
// follows a client area larger than at the opening (moved with the right or bottom edge,
// or grown with it). The window is never made smaller than at the opening.

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace corvane::mainwindow {

// The status bar's height, at the bottom of the client area.
inline constexpr int kStatusBarHeight = 19;

enum Follow : unsigned {
  kKeepsPlace = 0,
  kFollowsRight = 1,
  kGrowsWide = 2,
  kFollowsBottom = 4,
  kGrowsTall = 8,
};

class ControlPlacement {
 public:
  // opening: the size of the area the controls are placed in at the opening.
  explicit ControlPlacement(QSize opening) : opening_(opening) {}

  // Gives a control its opening place and says how it follows a larger area.
  void Place(QWidget* control, QRect opening, unsigned follow);
  // Places every control for an area of this size.
  void Follow(QSize area) const;

 private:
  struct Placement {
    QWidget* control;
    QRect opening;
    unsigned follow;
  };
  QSize opening_;
  std::vector<Placement> placements_;
};

}  // namespace corvane::mainwindow
