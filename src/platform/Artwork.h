#pragma once
// The skin: the program's own pictures, painted in code so that they stay sharp at
// every screen density: the button pictures of both windows (each with the
// brighter picture shown under the mouse), the two row markers and the tray
// icon.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace cadenzo::platform {

// The desktop's caption colours as the program uses them on black.
inline const QColor kActiveCaption{153, 180, 209};
inline const QColor kGradientActiveCaption{185, 209, 234};
inline const QColor kMoneyGreen{192, 220, 192};

enum class Picture {
    Open,     // a folder with an arrow
    Previous, // |<
    Play,     // >
    Next,     // >|
    Pause,    // ||
    Stop,     // a square
    List,     // lines of a list
    AddFolder,
    Delete,
};

// `picture` at `size` logical pixels for a screen of `devicePixelRatio`;
// `hover` gives the brighter picture.
QPixmap PaintPicture(Picture picture, QSize size, bool hover, qreal devicePixelRatio);

// The row markers: 0 an ordinary row, 1 the row that plays (16 x 16).
QIcon MarkerIcon(int image);

// The program's icon (tray, window list).
QIcon ProgramIcon();

} // namespace cadenzo::platform
