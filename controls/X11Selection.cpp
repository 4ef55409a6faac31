/*
 * Joins the prefix and the screen number, looks up the atom of that name and asks the X server for
 * its owner; a failure at any step counts as not owned.
 */
#include "controls/X11Selection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace X11Selection {

bool isOwned(const QByteArray& prefix)
{
    if (!qGuiApp || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The default screen's number: the one Qt opened the display with.
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    // Only a dot after the last colon starts a screen number: ":0.1" gives 1, ":0" stays at 0.
    if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    const QByteArray name = prefix + QByteArray::number(screen);
    // The 1 asks for an existing atom only, so a name nobody has interned answers none and is not
    // created.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace X11Selection
