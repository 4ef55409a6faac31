#pragma once
// The save dialog of a document download: a Qt save dialog, modal to the web-page window only (the
// program's other windows and its event loop go on), starting in the user's Desktop folder with the
// document's name in its name field. Replacing a file that exists is confirmed in the dialog.
#include <QString>
#include <QWidget>
#include <functional>

class QFileDialog;

namespace FSSavePanel {

// The server's name made fit for the name field: without "/" and control characters (a name that is
// then empty, "." or ".." leaves the field empty).
QString suggestedName(const QString& name);
// The folder the dialog starts in: the user's Desktop folder, or the home folder when there is none.
QString startingFolder();
// Opens the dialog on the window and returns at once. chosen runs on the main thread with the chosen
// file's path when the user saves; a cancelled dialog calls nothing. Answers the dialog, which deletes
// itself once closed.
QFileDialog* begin(QWidget* window, const QString& name, std::function<void(const QString& path)> chosen);

} // namespace FSSavePanel
