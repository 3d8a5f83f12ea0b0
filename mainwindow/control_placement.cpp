/*
 * Place records each control's opening rectangle, and Follow computes every new geometry from
 * those records, so repeated resizing adds up no drift. Controls are held by plain pointer and
 * must outlive later Follow calls.
 */
#include "mainwindow/control_placement.h"

#include <QWidget>
#include <algorithm>

namespace corvane::mainwindow {

void ControlPlacement::Place(QWidget* control, QRect opening, unsigned follow) {
  control->setGeometry(opening);
  placements_.push_back({control, opening, follow});
}

void ControlPlacement::Follow(QSize area) const {
  // Clamped at zero, so a smaller area leaves controls at their opening size.
  const int dx = std::max(0, area.width() - opening_.width());
  const int dy = std::max(0, area.height() - opening_.height());
  for (const Placement& p : placements_) {
    QRect r = p.opening;
    if (p.follow & kFollowsRight) r.translate(dx, 0);
    if (p.follow & kGrowsWide) r.setWidth(r.width() + dx);
    if (p.follow & kFollowsBottom) r.translate(0, dy);
    if (p.follow & kGrowsTall) r.setHeight(r.height() + dy);
    p.control->setGeometry(r);
  }
}

}  // namespace corvane::mainwindow
