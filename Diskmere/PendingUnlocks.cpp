#include "Diskmere/PendingUnlocks.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "session/DVPathIndicator.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kFileName = QStringLiteral("pendingUnlocks.ini");
const QString kList = QStringLiteral("unlocks");
const QString kDocument = QStringLiteral("docid");
const QString kPath = QStringLiteral("path");

QString filePath()
{
    const QString folder = DVPathIndicator::pathForApplicationSupport();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFileName);
}

} // namespace

PendingUnlocks::PendingUnlocks(QString account) : account_(std::move(account)) {}

QHash<QString, QString> PendingUnlocks::load() const
{
    QHash<QString, QString> unlocks;
    const QString path = filePath();
    if (account_.isEmpty() || path.isEmpty())
        return unlocks;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(account_);
    // Document ids hold "/" and ":", which a settings key would split: they go in an array.
    const int count = file.beginReadArray(kList);
    for (int i = 0; i < count; ++i) {
        file.setArrayIndex(i);
        const QString document = file.value(kDocument).toString();
        if (!document.isEmpty())
            unlocks.insert(document, file.value(kPath).toString());
    }
    file.endArray();
    file.endGroup();
    return unlocks;
}

void PendingUnlocks::save(const QHash<QString, QString>& unlocks) const
{
    const QString path = filePath();
    if (account_.isEmpty() || path.isEmpty())
        return;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(account_);
    file.remove(QString());
    if (!unlocks.isEmpty()) {
        file.beginWriteArray(kList, int(unlocks.size()));
        int i = 0;
        for (auto unlock = unlocks.cbegin(); unlock != unlocks.cend(); ++unlock, ++i) {
            file.setArrayIndex(i);
            file.setValue(kDocument, unlock.key());
            file.setValue(kPath, unlock.value());
        }
        file.endArray();
    }
    file.endGroup();
    PrivateFiles::keepPrivate(file);
    if (file.status() != QSettings::NoError)
        Log::write(QStringLiteral("ERROR: the unlocks still to send could not be written to %1").arg(path));
}
