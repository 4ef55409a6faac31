#pragma once
// What the controls share of their look: colours given as device CMYK components, the system font in
// points (logical pixels), images from the install by exact name, and rectangles given with the origin at
// the bottom-left corner.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace ControlsLook {

// A device CMYK colour with alpha 1.
QColor deviceCmyk(double cyan, double magenta, double yellow, double black);
// The accent red of the windows: CMYK (0, 1, 1, 0.1569).
QColor accentRed();
// The light gray of disabled titles: two thirds of white.
QColor lightGray();
// Calibrated white with alpha (the unfocused border colour of the fields).
QColor calibratedWhite(double white, double alpha);

// The system font at the given size in points; bold when asked.
QFont systemFont(double pointSize, bool bold = false);

// The image of share/dorvane/images/ with that exact name ("Disk-Normal" reads "Disk-Normal.png",
// "Cancel-Normal.png" reads itself); a null pixmap when the install has none.
QPixmap image(const QString& name);
// The image shown at the size in points, sharp on the application's screens: drawn by the client for its
// own pictures (ClientPictures), else the install's image ("<name>@2x.png" preferred on a scaled screen)
// scaled smoothly to the device pixels; the pixmap carries the ratio. Null when there is none.
QPixmap image(const QString& name, const QSize& points);

// The text of a key whose table the caller names (the title operations of the buttons take the key).
QString tableText(const QString& table, const QString& key);

// A rectangle given with a bottom-left origin in a view of the given height, as Qt's top-left one.
QRect fromBottomLeft(const QRect& rect, int viewHeight);

} // namespace ControlsLook
