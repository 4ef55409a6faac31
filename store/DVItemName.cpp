/*
 * Builds lookup keys by decomposing, case-folding and recomposing a name, and leaves the verdict
 * on server names to ServerName.
 */
#include "store/DVItemName.h"

#include "session/ServerName.h"

namespace DVItemName {

QString nameKey(const QString& name)
{
    if (name.isNull())
        return {};
    return name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool isAcceptableServerName(const QString& name)
{
    return ServerName::isAcceptableName(name);
}

} // namespace DVItemName
