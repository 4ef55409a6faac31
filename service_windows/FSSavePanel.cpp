/*
 * Opens a save dialog that doesn't block: begin returns at once and the chosen path arrives later
 * through a callback. The name offered comes from outside, so it is first reduced to a plain file
 * name.
 */
#include "service_windows/FSSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace FSSavePanel {

QString suggestedName(const QString& name)
{
    QString fit;
    fit.reserve(name.size());
    for (const QChar c : name) {
        if (c != QLatin1Char('/') && c.category() != QChar::Other_Control)
            fit.append(c);
    }
    // Tested after the filtering, because removing characters can produce these names: "/.."
    // becomes "..". An ordinary "a/b.txt" becomes "ab.txt".
    if (fit == QLatin1String(".") || fit == QLatin1String(".."))
        return {};
    return fit;
}

QString startingFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath();
}

QFileDialog* begin(QWidget* window, const QString& name, std::function<void(const QString& path)> chosen)
{
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("savePanel"));
    // The dialog deletes itself once closed, so the returned pointer must not be kept beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(startingFolder());
    const QString fit = suggestedName(name);
    if (!fit.isEmpty())
        dialog->selectFile(fit);
    // Modal to the web-page window only, and without a nested event loop: open(), never exec().
    dialog->setWindowModality(Qt::WindowModal);
    // The callback is owned by the connection and goes away with the dialog. Cancelling emits no
    // fileSelected, so the callback is then never run.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& path) {
        if (!path.isEmpty() && chosen)
            chosen(path);
    });
    dialog->open();
    return dialog;
}

} // namespace FSSavePanel
