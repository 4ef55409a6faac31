#include "app/AccountSummary.h"

#include "session/Localization.h"

#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kBytesPerGiB = 1073741824.0;

} // namespace

namespace AccountSummary {

QString departments(const QVariantMap& userInfo)
{
    QStringList names;
    for (const QVariant& department : userInfo.value(QStringLiteral("directdepinfos")).toList())
        names << department.toMap().value(QStringLiteral("name")).toString();
    if (names.isEmpty())
        return {};
    return names.join(QStringLiteral("、"));
}

QString role(const QVariantMap& userInfo)
{
    if (userInfo.value(QStringLiteral("roletypes")).toList().isEmpty())
        return Localization::text(LocalizationDefaultTable, QStringLiteral("普通用户"));
    return Localization::text(LocalizationDefaultTable, QStringLiteral("文档审核员"));
}

Quota quota(const QVariantMap& reply)
{
    double total = 0;
    double used = 0;
    for (const QVariant& info : reply.value(QStringLiteral("quotainfos")).toList()) {
        const QVariantMap element = info.toMap();
        total += element.value(QStringLiteral("quota")).toDouble();
        used += element.value(QStringLiteral("used")).toDouble();
    }
    total /= kBytesPerGiB;
    used /= kBytesPerGiB;
    if (total == 0)
        used = 0;
    const QString text = Localization::text(LocalizationDefaultTable, QStringLiteral("已使用%@G/共%@G"),
                                            {QString::number(used, 'f', 2), QString::number(total, 'f', 2)});
    const double percent = total == 0 ? 0 : used / total * 100;
    return {text, static_cast<int>(std::clamp(std::round(percent), 0.0, 100.0))};
}

} // namespace AccountSummary
