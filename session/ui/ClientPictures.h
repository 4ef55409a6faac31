#pragma once
// The pictures this client draws itself instead of shipping them: the application's icon ("Dorvane"),
// the sign-in window's logo ("DVLogo"), the two field icons ("User", "Passwords") and the settings
// window's account picture ("SettingUser"). They are drawn as shapes, so they are sharp at every scale.
// Both programs set the icon on all their windows. Main thread only (they paint with QPainter).
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace ClientPictures {

bool has(const QString& name);
// The picture at the size in points, drawn for the device pixel ratio (its pixmap carries that ratio).
QPixmap draw(const QString& name, const QSize& points, qreal devicePixelRatio);
// The application's icon at the usual sizes (the tray, the windows, the task switcher).
QIcon applicationIcon();

} // namespace ClientPictures
