#include "service_windows/FSWindowBridge.h"

#include "service_windows/FSDocumentReveal.h"
#include "service_windows/FSFileDownload.h"
#include "service_windows/FSWindowController.h"

#include <QClipboard>
#include <QGuiApplication>

FSWindowBridge::FSWindowBridge(FSWindowController* window) : QObject(window), window_(window) {}

void FSWindowBridge::setVariables(const FSWindowVariables& variables)
{
    v_ = variables;
    emit variablesChanged();
}

void FSWindowBridge::docSelector_(const QVariant& folder) { window_->docSelector(folder.toMap()); }

bool FSWindowBridge::copyString_(const QVariant& text)
{
    if (text.typeId() != QMetaType::QString)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text.toString());
    return clipboard->text() == text.toString();
}

void FSWindowBridge::closeWindow() { window_->closeWindow(); }

void FSWindowBridge::setTheHeight() { window_->setTheHeight(); }

void FSWindowBridge::serverRequest_(const QVariant& id, const QVariant& what, const QVariant& argument)
{
    window_->serverRequest(id, what.toString(), argument.typeId() == QMetaType::QString ? argument.toString() : QString());
}

void FSWindowBridge::doFileDownload_(const QVariant& document) { FSFileDownload::doFileDownload(window_, document.toMap()); }

void FSWindowBridge::doDirOpen_(const QVariant& document) { FSDocumentReveal::showFolder(document.toMap()); }

void FSWindowBridge::doFilePreview_(const QVariant& document) { FSDocumentReveal::open(document.toMap()); }
