#pragma once
// What the settings window's account pane shows of the server's user information and quota reply, apart
// from the window.
#include <QString>
#include <QVariantMap>

namespace AccountSummary {

// Every department's "name", in the reply's order, joined with "、"; null when there is none.
QString departments(const QVariantMap& userInfo);
// The role in the user's language: "文档审核员" with any role, else "普通用户".
QString role(const QVariantMap& userInfo);

struct Quota {
    QString text; // "已使用<used>G/共<total>G" in the user's language, two decimals
    int barValue; // 0 to 100: a bar shows no more than full
};
// The sums of "quota" and "used" over every "quotainfos" element, in GiB.
Quota quota(const QVariantMap& reply);

} // namespace AccountSummary
