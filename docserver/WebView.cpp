/*
 * Answers browser requests with HTML pages built as strings from the server's stores, and with
 * file content. install() ties the paths to handlers that all work on one ServerContext. signIn()
 * turns a userid and token from the query into a cookie; later requests pass through
 * serveSignedIn(), which logs them, finds the cookie's user and calls the page function it was
 * given, showDocuments() or download(). openLink() skips the cookie and enters download() under
 * the userid stored with the link. Nothing about a visitor is kept here between requests: the
 * cookie comes back each time and is checked against context.sessions again.
 */
#include "docserver/WebView.h"

#include "docserver/DocumentAccess.h"
#include "docserver/HtmlPage.h"
#include "docserver/ObjectEndpoint.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/ServerListing.h"

#include <QUrl>
#include <httplib.h>

namespace WebView {
namespace {

const char* const kSessionCookie = "dorvane_web";
const char* const kLoginPath = "/login";
// Serves as route, as target of folder links and as fallback for a refused redirect, so a change
// here moves all three together.
const char* const kHomePath = "/home/documents/all";
const char* const kDownloadPath = "/home/documents/download";

void log(ServerContext& context, const httplib::Request& request, const char* method, const QString& docid = {})
{
    // The target is logged without its tokenid, because a sign-in address carries a working
    // session token in its query.
    context.requestLog.append({QStringLiteral("auth"), QStringLiteral("web"), QString::fromLatin1(method),
                               queryWithoutParameter(request.target, QStringLiteral("tokenid")), {}, {}, docid});
}

QString parameter(const httplib::Request& request, const char* name)
{
    return QString::fromStdString(request.get_param_value(name));
}

// For text placed between tags: a name such as "a<b" becomes "a&lt;b". link() applies it to its
// own text, so its callers pass plain text; escaping twice would show the entities on the page.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString link(const char* path, const QString& docid, const QString& text)
{
    // All three values go into one arg() call, which fills the markers in a single pass. Chained
    // calls would read the percent signs of an encoded docid, such as "%20", as further markers.
    return QStringLiteral("<a href=\"%1?docid=%2\">%3</a>")
        .arg(QLatin1String(path), QString::fromLatin1(QUrl::toPercentEncoding(docid)), escaped(text));
}

// Pages of this view: no script, no framing by other pages, nothing fetched from elsewhere.
void sendPage(httplib::Response& response, const QString& title, const QString& content, int status = 200)
{
    // Everything is denied first and only inline styles are allowed again, so a script, image or
    // external stylesheet added to these pages would not load until this line changes.
    response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    // Keeps the page's address, which may hold a docid or, on a failed sign-in, a token, out of
    // the Referer header of requests that leave the page.
    response.set_header("Referrer-Policy", "no-referrer");
    HtmlPage::send(response, title, content, status);
}

void sendSignedOut(httplib::Response& response)
{
    sendPage(response, QStringLiteral("Not signed in"),
             QStringLiteral("<p id=\"signed-out\">This view needs a session: open it with \"Open Web Client\" in "
                            "Dorvane's menu.</p>\n"),
             401);
}

// The user of the cookie's session; empty when it is missing or no longer valid.
QString sessionUser(ServerContext& context, const httplib::Request& request)
{
    // signIn() writes the value percent-encoded, its colon as "%3A", so it has to be in decoded
    // form here for the search to find the separator.
    const QString value = HtmlPage::cookieValue(request, kSessionCookie);
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    // -1 means no cookie or no colon, 0 an empty userid; neither can name a session. With "u1:abc"
    // the colon is at 2, the userid is "u1" and the token "abc".
    if (colon <= 0)
        return {};
    const QString userid = value.left(colon);
    // The cookie alone proves nothing: the session is looked up on each request, so one that has
    // ended stops working at the next page.
    return context.sessions.validate(userid, value.mid(colon + 1)).isEmpty() ? QString() : userid;
}

// Only a path of this server: "/x", never "//host" or a full address.
QString localTarget(const QString& redirect)
{
    // Browsers read a backslash in an address as a slash, so "/\host" would lead to another host
    // just as "//host" does. A missing redirect is empty, fails the first test and also ends at
    // the libraries.
    if (!redirect.startsWith(QLatin1Char('/')) || redirect.startsWith(QLatin1String("//"))
        || redirect.contains(QLatin1Char('\\')))
        return QString::fromLatin1(kHomePath);
    return redirect;
}

void signIn(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    log(context, request, "login");
    const QString userid = parameter(request, "userid");
    const QString tokenid = parameter(request, "tokenid");
    // Nothing is set before this check, so a refused sign-in leaves the browser's cookies as they
    // were.
    if (userid.isEmpty() || context.sessions.validate(userid, tokenid).isEmpty())
        return sendSignedOut(response);
    // Encoding keeps a semicolon or space in the userid from ending the cookie value early. No
    // lifetime is given, so the browser holds the cookie for its own session only.
    QByteArray cookie = QByteArray(kSessionCookie) + '=' + QUrl::toPercentEncoding(userid + QLatin1Char(':') + tokenid)
                        + "; Path=/; HttpOnly; SameSite=Lax";
    // A browser does not send a Secure cookie back over plain HTTP, so setting this without HTTPS
    // would leave each following page signed out.
    if (context.options.https)
        cookie += "; Secure";
    response.status = 303;
    // The parameter arrives decoded and is encoded again for the header; the four characters left
    // alone keep path and query working. "/a b?x=1" becomes "/a%20b?x=1", and a line break cannot
    // start a new header.
    response.set_header("Location", QUrl::toPercentEncoding(localTarget(parameter(request, "redirect")), "/?=&").toStdString());
    response.set_header("Set-Cookie", cookie.toStdString());
    response.set_header("Cache-Control", "no-store");
}

QString sizeText(const Document& document)
{
    // An empty file shows "0", while libraries and folders show an empty cell.
    return document.kind == DocumentKind::File ? QString::number(document.size) : QString();
}

QString lockText(ServerContext& context, const ServerListing::Entry& entry)
{
    return entry.lock ? escaped(ServerListing::holderOf(context, *entry.lock)) : QString();
}

QString librariesPage(ServerContext& context, const QString& userid)
{
    // Limits the page to what this user may see; the lock table below is built from the same list.
    const QList<Document> libraries = context.members.visibleLibraries(userid);
    QString html = QStringLiteral("<h2>Libraries</h2>\n<table id=\"libraries\">\n"
                                  "<tr><th>Name</th><th>Type</th><th>Revision</th><th>Modified</th></tr>\n");
    QStringList docids;
    for (const ServerListing::Entry& entry : ServerListing::describe(context, libraries)) {
        const Document& library = entry.document;
        // The first cell is finished HTML from link() and must not be escaped again; the other
        // texts are escaped here.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                    .arg(link(kHomePath, library.docid, QString(library.name).replace(QLatin1Char('\\'), QLatin1Char('/'))),
                         escaped(library.doctype), escaped(library.rev), ServerListing::timeText(library.modified));
        // Gathers the docids under each visible library, so that the lock query after the loop
        // does not return locks from libraries hidden from this user.
        docids += context.documents.subtree(library.docid);
    }
    html += QStringLiteral("</table>\n<h2>Locks</h2>\n<table id=\"locks\">\n"
                           "<tr><th>Document</th><th>Locked by</th><th>Until</th></tr>\n");
    for (const DocumentLock& lock : context.locks.locksAmong(docids)) {
        // The expiry is multiplied by 1000 to reach the unit in which timeText() takes
        // modification times.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                    .arg(escaped(context.documents.namePath(lock.docid)), escaped(ServerListing::holderOf(context, lock)),
                         ServerListing::timeText(lock.expiresAt * 1000));
    }
    return html + QStringLiteral("</table>\n");
}

QString folderPage(ServerContext& context, const VisibleDocument& folder)
{
    // Where the folder lies: the libraries, then each level from its library down.
    QString html = QStringLiteral("<p id=\"path\"><a href=\"%1\">Libraries</a>").arg(QLatin1String(kHomePath));
    // The chain starts at the folder's end and is walked backwards, which puts the library first
    // in the path.
    QList<Document> chain = context.documents.ancestry(folder.document.docid);
    for (auto level = chain.crbegin(); level != chain.crend(); ++level)
        html += QStringLiteral(" / ") + link(kHomePath, level->docid, level->name);
    html += QStringLiteral("</p>\n<table id=\"entries\">\n<tr><th>Name</th><th>Size (bytes)</th><th>Revision</th>"
                           "<th>Modified</th><th>MD5</th><th>Locked by</th><th></th></tr>\n");
    // The folder's right decides for all rows whether a link is shown. That is display only:
    // download() checks the right of the requested file itself.
    const bool downloadable = folder.rights & Rights::Download;
    for (const ServerListing::Entry& entry : ServerListing::entriesOf(context, folder.document.docid)) {
        const Document& document = entry.document;
        const QString name = document.isFolder() ? link(kHomePath, document.docid, document.name + QLatin1Char('/'))
                                                 : escaped(document.name);
        const QString download = !document.isFolder() && downloadable
                                     ? link(kDownloadPath, document.docid, QStringLiteral("Download"))
                                     : QString();
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>\n")
                    .arg(name, sizeText(document), escaped(document.rev), ServerListing::timeText(document.modified),
                         entry.md5, lockText(context, entry), download);
    }
    return html + QStringLiteral("</table>\n");
}

void showDocuments(ServerContext& context, httplib::Response& response, const QString& userid, const QString& docid)
{
    if (docid.isEmpty())
        return sendPage(response, QStringLiteral("What the server holds"), librariesPage(context, userid));
    ApiReply error;
    const auto folder = DocumentAccess(context, userid).findFolder(docid, &error);
    // Whatever reason findFolder() reports, the visitor gets the same 404, so the answer does not
    // tell an unknown docid from one this user may not open.
    if (!folder)
        return sendPage(response, QStringLiteral("No such folder"), QStringLiteral("<p>No such folder.</p>\n"), 404);
    sendPage(response, folder->document.name, folderPage(context, *folder));
}

void download(ServerContext& context, httplib::Response& response, const QString& userid, const QString& docid)
{
    ApiReply error;
    const auto file = DocumentAccess(context, userid).findFile(docid, &error);
    if (!file)
        return sendPage(response, QStringLiteral("No such document"), QStringLiteral("<p>No such document.</p>\n"), 404);
    // Needed although folderPage() hides the link, since the address can be typed by hand and
    // openLink() comes here without any page before it.
    if (!(file->rights & Rights::Download))
        return sendPage(response, QStringLiteral("Not allowed"),
                        QStringLiteral("<p>This library does not allow downloads.</p>\n"), 403);
    // A negative size means the object is not there. This is asked before the download headers are
    // set, so the error still goes out as an ordinary page.
    const qint64 size = context.objects.size(file->document.object);
    if (size < 0)
        return sendPage(response, QStringLiteral("No content"), QStringLiteral("<p>The content is missing.</p>\n"), 404);
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    // The encoded form carries names outside ASCII and keeps quotes or line breaks out of the
    // header: "é.txt" is sent as "%C3%A9.txt".
    response.set_header("Content-Disposition",
                        ("attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(file->document.name)).toStdString());
    // With no bytes to stream, the empty body is set directly.
    if (size == 0)
        response.set_content("", "application/octet-stream");
    else
        ObjectEndpoint::streamFile(response, context.objects.pathOf(file->document.object), 0, size);
}

using SignedInPage = void (*)(ServerContext&, httplib::Response&, const QString& userid, const QString& docid);

// Logs the request and answers it with the page for the cookie's user, or with the signed-out page.
void serveSignedIn(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                   const char* method, SignedInPage page)
{
    const QString docid = parameter(request, "docid");
    // Logged before the session check, so refused requests appear in the log too.
    log(context, request, method, docid);
    const QString userid = sessionUser(context, request);
    if (userid.isEmpty())
        return sendSignedOut(response);
    page(context, response, userid, docid);
}

// An external link: the file's content for anyone, while the link is open and its maker may still
// download the file. The log leaves the link's token out.
void openLink(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    const QString token = QString::fromStdString(request.matches[1].str());
    const auto link = context.links.forToken(token);
    // A fixed "/link/" is logged in place of the target, because the token in the path is all one
    // needs to open the file. The docid stays empty when no open link matches.
    context.requestLog.append({QStringLiteral("auth"), QStringLiteral("web"), QStringLiteral("link"), QStringLiteral("/link/"), {}, {},
                               link ? link->docid : QString()});
    if (!link)
        return sendPage(response, QStringLiteral("No such link"), QStringLiteral("<p>This link is closed or has ended.</p>\n"), 404);
    // The rights are looked up now, under the maker's userid, not taken from when the link was
    // made; a maker who has lost them turns the link into a 404 or 403.
    download(context, response, link->userid, link->docid);
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    // The handlers copy this pointer and run long after install() has returned, so the context
    // must outlive the server's use of them.
    ServerContext* c = &context;
    server.Get(kLoginPath, [c](const httplib::Request& request, httplib::Response& response) { signIn(*c, request, response); });
    server.Get(kHomePath, [c](const httplib::Request& request, httplib::Response& response) {
        serveSignedIn(*c, request, response, "documents", showDocuments);
    });
    server.Get(kDownloadPath, [c](const httplib::Request& request, httplib::Response& response) {
        serveSignedIn(*c, request, response, "download", download);
    });
    // The pattern must match the whole path: exactly 32 lowercase hex digits, captured as
    // matches[1] for openLink(). Other forms do not reach the link store.
    server.Get("/link/([0-9a-f]{32})", [c](const httplib::Request& request, httplib::Response& response) {
        openLink(*c, request, response);
    });
    // Needs no session check, as the page it points to makes its own.
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.status = 303;
        response.set_header("Location", kHomePath);
    });
}

} // namespace WebView
