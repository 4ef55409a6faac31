#include "store/DVItemName.h"

namespace DVItemName {

QString nameKey(const QString& name)
{
    if (name.isNull())
        return {};
    return name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool isAcceptableServerName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace DVItemName
