#pragma once
// The root of the volume tree, one per account store. Its name and display path are "/" whatever is
// stored; accountID is the account identifier the store was made for.
#include "store/FileSystem/DVItem.h"

class DVRoot : public DVItem {
public:
    QString name() const override { return QStringLiteral("/"); }
    QString displayPath() const override { return QStringLiteral("/"); }
    quint64 itemType() const override { return 1; }

    QString accountID() const { return stringValue(QStringLiteral("accountID")); }
    void setAccountID(const QString& v) { setValueForKey(QStringLiteral("accountID"), v); }

protected:
    bool isRoot() const override { return true; }
};
