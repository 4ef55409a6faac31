#include "docserver/IdentityPage.h"

#include "docserver/ErrorCodes.h"
#include "docserver/HtmlPage.h"
#include "docserver/ObjectRequest.h"
#include "docserver/ServerContext.h"
#include "docserver/SignInCheck.h"

#include <QUrl>
#include <httplib.h>

namespace IdentityPage {
namespace {

const char* const kLoginPath = "/idp/login";
const char* const kDonePath = "/idp/done";
// Carries the name typed into the form to the landing page, which shows it in its "username" field.
const char* const kNameCookie = "dorvane_idp_user";

// One field of an application/x-www-form-urlencoded body ("+" is a space); empty when it is missing.
QString formValue(const std::string& body, const QByteArray& name)
{
    for (QByteArray pair : QByteArray::fromStdString(body).split('&')) {
        // Must come before percent-decoding, or an encoded plus would turn into a space: "a%2Bb+c"
        // has to give "a+b c".
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = QUrl::fromPercentEncoding(equals < 0 ? pair : pair.left(equals)).toUtf8();
        if (key == name)
            return equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1));
    }
    return {};
}

// The form body as the request log keeps it: the password's value replaced.
QByteArray redactedForm(const std::string& body)
{
    QList<QByteArray> pairs = QByteArray::fromStdString(body).split('&');
    for (QByteArray& pair : pairs) {
        if (pair.startsWith("password="))
            pair = "password=" + RequestLog::kRedacted.toUtf8();
    }
    return pairs.join('&');
}

void log(ServerContext& context, const httplib::Request& request, const char* method, const QByteArray& body = {})
{
    // The landing page's URL carries the ticket, so the target is logged without that parameter.
    context.requestLog.append({QStringLiteral("auth"), QStringLiteral("idp"), QString::fromLatin1(method),
                               queryWithoutParameter(request.target, QStringLiteral("ticket")), body, {}, {}});
}

// The form posts back to the URL it was served from (no "action"), so the query stays as the client sent it.
void sendForm(httplib::Response& response, const QString& userName, const QString& message)
{
    QString content;
    if (!message.isEmpty())
        content += QStringLiteral("<p id=\"message\" role=\"alert\">%1</p>\n").arg(message.toHtmlEscaped());
    content += QStringLiteral(
                   "<form method=\"post\">\n"
                   "<p><label for=\"username\">Account</label>\n"
                   "<input type=\"text\" id=\"username\" name=\"username\" value=\"%1\" autocomplete=\"username\" "
                   "autofocus></p>\n"
                   "<p><label for=\"password\">Password</label>\n"
                   "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\"></p>\n"
                   "<p><button type=\"submit\" id=\"signin\">Sign in</button></p>\n"
                   "</form>\n")
                   .arg(userName.toHtmlEscaped());
    HtmlPage::send(response, QStringLiteral("Sign in"), content);
}

// The reason a sign-in was refused, as the page shows it.
QString refusalText(const ApiReply& refusal)
{
    const QJsonObject error = refusal.payload.toObject();
    QString text = error.value(QStringLiteral("errmsg")).toString() + QLatin1Char(' ')
                   + error.value(QStringLiteral("causemsg")).toString();
    const QJsonValue minutes = error.value(QStringLiteral("detail")).toObject().value(QStringLiteral("remainlockTime"));
    // The minutes are added just for a locked account whose reply carries them. A value of 5
    // appends "Try again in 5 minutes."; without the value the sentence is left out.
    if (error.value(QStringLiteral("errcode")).toInteger() == ErrorCodes::AccountLocked && !minutes.isUndefined())
        text += QStringLiteral(" Try again in %1 minutes.").arg(minutes.toInteger());
    return text;
}

void signIn(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    // Logged before the check, so refused attempts are recorded too.
    log(context, request, "login", redactedForm(request.body));
    const QString userName = formValue(request.body, "username");
    const QByteArray password = formValue(request.body, "password").toUtf8();
    ApiReply refusal;
    std::optional<Account> account;
    {
        // The inner block limits the lock to the account check; it is released before the page is
        // built or the ticket issued.
        auto guard = context.database.lock();
        account = SignInCheck::check(context, userName, password, &refusal);
    }
    if (!account) {
        sendForm(response, userName, refusalText(refusal));
        return;
    }
    const QString ticket = context.sessions.issueTicket(account->userid);
    // Percent-encoding keeps a semicolon or space in the name from breaking the header;
    // cookieValue() undoes it. The path limits the cookie to the pages under /idp.
    QByteArray cookie = QByteArray(kNameCookie) + '=' + QUrl::toPercentEncoding(userName)
                        + "; Path=/idp; HttpOnly; SameSite=Strict";
    // Set only with https, because browsers do not send a Secure cookie back over plain http.
    if (context.options.https)
        cookie += "; Secure";
    // Browsers follow this with a GET, so reloading the landing page does not post the password
    // again.
    response.status = 302;
    response.set_header("Location", (QByteArray(kDonePath) + "?ticket=" + ticket.toLatin1()).toStdString());
    response.set_header("Set-Cookie", cookie.toStdString());
    response.set_header("Cache-Control", "no-store");
}

void sendDonePage(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    log(context, request, "done");
    HtmlPage::send(response, QStringLiteral("Signed in"),
             QStringLiteral("<p>You are signed in.</p>\n<input type=\"hidden\" id=\"username\" value=\"%1\">\n")
                 .arg(HtmlPage::cookieValue(request, kNameCookie).toHtmlEscaped()));
}

} // namespace

// An external sign-in server takes precedence: once one is configured, these pages are off.
bool isOffered(const ServerContext& context)
{
    return !context.options.thirdPartyId.isEmpty() && context.options.thirdPartyAuthServer.isEmpty();
}

QString authServer(const ServerContext& context)
{
    if (!isOffered(context))
        return context.options.thirdPartyAuthServer;
    return QStringLiteral("%1://%2:%3%4?service=dorvane")
        .arg(context.options.https ? QStringLiteral("https") : QStringLiteral("http"),
             ObjectRequest::objectHost(context, {}), QString::number(context.authPort.load()),
             QLatin1String(kLoginPath));
}

void install(httplib::Server& server, ServerContext& context)
{
    if (!isOffered(context))
        return;
    // The handlers keep this pointer, so the context must live as long as the server answers
    // requests.
    ServerContext* c = &context;
    server.Get(kLoginPath, [c](const httplib::Request& request, httplib::Response& response) {
        log(*c, request, "login");
        sendForm(response, {}, {});
    });
    server.Post(kLoginPath, [c](const httplib::Request& request, httplib::Response& response) {
        signIn(*c, request, response);
    });
    server.Get(kDonePath, [c](const httplib::Request& request, httplib::Response& response) {
        sendDonePage(*c, request, response);
    });
}

} // namespace IdentityPage
