#pragma once
// The members of an object a web page hands to an operation, read as the operations need them: text only
// (a number or an object where text belongs counts as missing).
#include <QString>
#include <QVariantMap>

namespace FSPageObject {

// The member as text; null when it is missing or no text.
QString text(const QVariantMap& object, const QString& key);
// "docid" when it may be a document id (FSWindowController::isDocumentID); null otherwise.
QString documentID(const QVariantMap& object);

} // namespace FSPageObject
