/*
 * Turns the calls a page makes over the web channel into calls on the window or the document
 * helpers, unpacking the untyped arguments on the way. An argument that is no map becomes an empty
 * map through toMap(), so the receivers have to cope with missing keys.
 */
#include "service_windows/FSWindowBridge.h"

#include "service_windows/FSDocumentReveal.h"
#include "service_windows/FSFileDownload.h"
#include "service_windows/FSWindowController.h"

#include <QClipboard>
#include <QGuiApplication>

FSWindowBridge::FSWindowBridge(FSWindowController* window) : QObject(window), window_(window) {}

void FSWindowBridge::setVariables(const FSWindowVariables& variables)
{
    // The values are stored before the signal because a listener reads the properties again when
    // it is notified.
    v_ = variables;
    emit variablesChanged();
}

void FSWindowBridge::docSelector_(const QVariant& folder) { window_->docSelector(folder.toMap()); }

bool FSWindowBridge::copyString_(const QVariant& text)
{
    // The type is tested rather than converted, since toString() would also turn a number into
    // text.
    if (text.typeId() != QMetaType::QString)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text.toString());
    // Success is judged by reading the clipboard back, as setText() reports nothing.
    return clipboard->text() == text.toString();
}

void FSWindowBridge::closeWindow() { window_->closeWindow(); }

void FSWindowBridge::setTheHeight() { window_->setTheHeight(); }

void FSWindowBridge::serverRequest_(const QVariant& id, const QVariant& what, const QVariant& argument)
{
    window_->serverRequest(id, what.toString(), argument);
}

QString FSWindowBridge::start() const { return window_->start(); }

void FSWindowBridge::changeWindow_(const QVariant& flag)
{
    if (flag.typeId() != QMetaType::Bool)
        return;
    window_->changeWindow(flag.toBool());
    // start() reads the window's own text, which changeWindow() has just set, so the signal has to
    // come after that call.
    emit startChanged();
}

void FSWindowBridge::openWebSite() { window_->openWebSite(); }

void FSWindowBridge::doShare_(const QVariant& document) { window_->doShare(document.toMap()); }

void FSWindowBridge::doLinkShare_(const QVariant& document) { window_->doLinkShare(document.toMap()); }

void FSWindowBridge::doFileDownload_(const QVariant& document) { FSFileDownload::doFileDownload(window_, document.toMap()); }

void FSWindowBridge::doDirOpen_(const QVariant& document) { FSDocumentReveal::showFolder(document.toMap()); }

void FSWindowBridge::doFilePreview_(const QVariant& document) { FSDocumentReveal::open(document.toMap()); }
