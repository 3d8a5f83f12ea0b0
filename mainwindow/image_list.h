#pragma once
// ImageList1: the 16 x 16 pictures of the menu, the tool bar and the actions.

#include <QIcon>
#include <QList>

class QStyle;

namespace corvane::mainwindow {

inline constexpr int kImageListSize = 15;
inline constexpr int kOpenPicture = 7;
inline constexpr int kSavePicture = 8;

QList<QIcon> MakeImageList1(const QStyle& style);

}  // namespace corvane::mainwindow
