#include "mainwindow/image_list.h"

#include <QStyle>

namespace corvane::mainwindow {

QList<QIcon> MakeImageList1(const QStyle& style) {
  // The toolkit's stock pictures, in the order of a file-handling picture list; the
  // window itself shows only the open and the save picture.
  static constexpr QStyle::StandardPixmap kPictures[kImageListSize] = {
      QStyle::SP_FileIcon,
      QStyle::SP_DirIcon,
      QStyle::SP_DirOpenIcon,
      QStyle::SP_FileDialogNewFolder,
      QStyle::SP_TrashIcon,
      QStyle::SP_DialogHelpButton,
      QStyle::SP_FileDialogDetailedView,
      QStyle::SP_DialogOpenButton,
      QStyle::SP_DialogSaveButton,
      QStyle::SP_DialogCloseButton,
      QStyle::SP_DialogApplyButton,
      QStyle::SP_DialogCancelButton,
      QStyle::SP_ArrowUp,
      QStyle::SP_ArrowDown,
      QStyle::SP_BrowserReload,
  };
  static_assert(kPictures[kOpenPicture] == QStyle::SP_DialogOpenButton);
  static_assert(kPictures[kSavePicture] == QStyle::SP_DialogSaveButton);

  QList<QIcon> list;
  for (QStyle::StandardPixmap picture : kPictures) list.append(QIcon(style.standardIcon(picture).pixmap(16, 16)));
  return list;
}

}  // namespace corvane::mainwindow
