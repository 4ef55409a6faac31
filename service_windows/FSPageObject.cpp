/*
 * Reads members of a page's object strictly by type, so that values of the wrong kind look just
 * like missing ones.
 */
#include "service_windows/FSPageObject.h"

#include "service_windows/FSWindowController.h"

namespace FSPageObject {

QString text(const QVariantMap& object, const QString& key)
{
    const QVariant value = object.value(key);
    // The type is tested first because toString() would also convert: the number 5 would pass as
    // "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString documentID(const QVariantMap& object)
{
    const QString docid = text(object, QStringLiteral("docid"));
    return FSWindowController::isDocumentID(docid) ? docid : QString();
}

} // namespace FSPageObject
