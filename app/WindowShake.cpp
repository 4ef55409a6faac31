/*
 * Animates the "pos" property of a window through a fixed row of key points. The animation is a
 * named child of the window, which is how a later call finds one still running, and it dies with
 * the window at the latest.
 */
#include "app/WindowShake.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QWidget>

namespace WindowShake {

namespace {
const char* const kAnimationName = "dorvaneWindowShake";
}

bool windowsCanMoveThemselves()
{
    // A prefix match, so plugin names such as "wayland-egl" count too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void shakeWindow(QWidget* window)
{
    if (!window || !windowsCanMoveThemselves())
        return;
    // A shake still running ends at its start, which is where this one starts too.
    if (auto* running = window->findChild<QPropertyAnimation*>(QLatin1String(kAnimationName), Qt::FindDirectChildrenOnly)) {
        // Jumping to the end applies the last key value, so pos() below reads the resting place
        // and not a point in mid-swing.
        running->setCurrentTime(running->duration());
        delete running;
    }
    const QPoint origin = window->pos();
    // A window 500 wide swings by 30: from x = 100 it goes to 70, 130, 70, 130 and back to 100.
    const int swing = qRound(0.06 * window->width());
    auto* animation = new QPropertyAnimation(window, "pos", window);
    animation->setObjectName(QLatin1String(kAnimationName));
    animation->setDuration(durationMs);
    const QPoint path[] = {origin, origin - QPoint(swing, 0), origin + QPoint(swing, 0),
                           origin - QPoint(swing, 0), origin + QPoint(swing, 0), origin};
    // Six points make five equal steps, at 0, 0.2, 0.4, 0.6, 0.8 and 1.
    const int steps = int(std::size(path)) - 1;
    for (int i = 0; i <= steps; ++i)
        animation->setKeyValueAt(double(i) / steps, path[i]);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace WindowShake
