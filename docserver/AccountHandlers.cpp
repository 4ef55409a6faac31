/*
 * Answers the account and configuration calls from the caller's account, the stores and the
 * options in the ServerContext. registerRoutes ties each pair of service and method names to a
 * handler and an access level. Handlers that read call.caller must be registered as SignedIn,
 * since an Open call leaves it empty. Each handler builds a JSON object and returns it as a
 * success; none makes an error reply of its own.
 */
#include "docserver/AccountHandlers.h"

#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

#include <QJsonArray>
#include <QVersionNumber>

namespace AccountHandlers {
namespace {

ApiReply userGet(ServerContext&, const ApiCall& call)
{
    // The data comes from the account the call carries, without another lookup. The quota, the
    // failed sign-ins and the lock time are left out of the reply.
    const Account& a = call.caller;
    QJsonArray departments;
    // Empty lines are skipped, so "Sales", an empty line and "Lab" give two entries, and a user
    // without a department gets an empty array.
    for (const QString& department : a.department.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        departments.append(QJsonObject{{QStringLiteral("name"), department}});
    // pwdcontrol goes out as the number 0 or 1, while freezestatus and agreedtotermsofuse are JSON
    // booleans.
    return ApiReply::success({{QStringLiteral("userid"), a.userid},
                              {QStringLiteral("account"), a.account},
                              {QStringLiteral("name"), a.name},
                              {QStringLiteral("mail"), a.mail},
                              {QStringLiteral("roletypes"), QJsonArray::fromStringList(a.roles)},
                              {QStringLiteral("directdepinfos"), departments},
                              {QStringLiteral("usertype"), a.usertype},
                              {QStringLiteral("pwdcontrol"), a.passwordControlled ? 1 : 0},
                              {QStringLiteral("freezestatus"), a.frozen},
                              {QStringLiteral("agreedtotermsofuse"), a.agreedTerms}});
}

ApiReply agreedToTermsOfUse(ServerContext& context, const ApiCall& call)
{
    // This writes to the store only; call.caller still holds the earlier value, so the reply
    // states true itself.
    context.accounts.setAgreedTerms(call.caller.userid, true);
    return ApiReply::success({{QStringLiteral("agreedtotermsofuse"), true}});
}

// The user's own space: the personal libraries the user made.
ApiReply userQuota(ServerContext& context, const ApiCall& call)
{
    qint64 used = 0;
    for (const Document& library : context.members.visibleLibraries(call.caller.userid)) {
        // Both tests are needed: a userdoc library that someone else made can be visible to the
        // caller, but must not count against the caller's quota.
        if (library.doctype == QLatin1String("userdoc") && library.creator == call.caller.userid)
            used += context.documents.usedBytes(library.docid);
    }
    const QJsonObject quota{{QStringLiteral("quota"), call.caller.quota}, {QStringLiteral("used"), used}};
    return ApiReply::success({{QStringLiteral("quotainfos"), QJsonArray{quota}}});
}

ApiReply oemConfig(ServerContext& context, const ApiCall& call)
{
    // An unknown section is no error: it gets a success with an empty object.
    if (call.text("section") != QLatin1String("dorvane"))
        return ApiReply::success();
    return ApiReply::success({{QStringLiteral("autoPopUserAgreement"), context.options.autoPopUserAgreement},
                              {QStringLiteral("agreementText"), context.options.agreementText}});
}

// The web client's ports; this server answers its own authentication port for both.
ApiReply hostInfo(ServerContext& context, const ApiCall&)
{
    // The port is read anew at each call and sent as text, not as a JSON number.
    const QString port = QString::number(context.authPort.load());
    return ApiReply::success({{QStringLiteral("host"), context.options.host},
                              {QStringLiteral("port"), port},
                              {QStringLiteral("https_port"), port}});
}

// The reply is fixed: all four switches are on for every caller, whatever the options say.
ApiReply shareConfig(ServerContext&, const ApiCall&)
{
    return ApiReply::success({{QStringLiteral("out_link"),
                               QJsonObject{{QStringLiteral("enable_user_doc_out_link_share"), true},
                                           {QStringLiteral("enable_group_doc_out_link_share"), true}}},
                              {QStringLiteral("inner_link"),
                               QJsonObject{{QStringLiteral("enable_user_doc_inner_link_share"), true},
                                           {QStringLiteral("enable_group_doc_inner_link_share"), true}}}});
}

// "ok" unless a newer version is configured; then "forced" or "optional".
ApiReply updateCheck(ServerContext& context, const ApiCall& call)
{
    const QString latest = context.options.latestClientVersion;
    const QString version = call.text("version");
    QString result = QStringLiteral("ok");
    // The versions are compared number by number, so 7.0.9 is older than 7.0.10, which a text
    // comparison would turn round. A client version that is empty or does not start with a number
    // has no segments and counts as older than any readable latest version.
    if (!latest.isEmpty() && QVersionNumber::fromString(version) < QVersionNumber::fromString(latest))
        result = context.options.forcedUpdate ? QStringLiteral("forced") : QStringLiteral("optional");
    // With no latest version configured, the client gets back the version it sent.
    return ApiReply::success({{QStringLiteral("result"), result},
                              {QStringLiteral("latest"), latest.isEmpty() ? version : latest},
                              {QStringLiteral("downloadurl"), context.options.updateDownloadPath}});
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    router.add(QStringLiteral("user"), QStringLiteral("get"), A::SignedIn, userGet);
    router.add(QStringLiteral("user"), QStringLiteral("agreedtotermsofuse"), A::SignedIn, agreedToTermsOfUse);
    router.add(QStringLiteral("quota"), QStringLiteral("getuserquota"), A::SignedIn, userQuota);
    router.add(QStringLiteral("config"), QStringLiteral("getoemconfigbysection"), A::SignedIn, oemConfig);
    router.add(QStringLiteral("redirect"), QStringLiteral("gethostinfo"), A::Open, hostInfo);
    router.add(QStringLiteral("perm1"), QStringLiteral("getsharedocconfig"), A::SignedIn, shareConfig);
    // The client checks its version before anyone is signed in (with an empty user id and token).
    router.add(QStringLiteral("update"), QStringLiteral("check"), A::Open, updateCheck);
}

} // namespace AccountHandlers
