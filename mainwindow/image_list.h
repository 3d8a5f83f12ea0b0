#pragma once
// ImageList1: the form's list of 16 x 16 stock pictures. The window shows two of them,
// the open and the save picture, on the actions that the menu and the tool bar show.

#include <QIcon>
#include <QList>

class QStyle;

namespace corvane::mainwindow {

inline constexpr int kImageListSize = 15;
inline constexpr int kOpenPicture = 7;
inline constexpr int kSavePicture = 8;

QList<QIcon> MakeImageList1(const QStyle& style);

}  // namespace corvane::mainwindow
