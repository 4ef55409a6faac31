// What the server holds, seen from outside the client after files were saved through the volume: the
// web view at the address the menu's "Open Web Client" hands the browser, and the server program's
// command-line listing of a folder.
#include "app/AppDelegate.h"
#include "docserver/ContentDigests.h"
#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/ServerContext.h"
#include "docserver/ServerListing.h"
#include "docserver/SessionStore.h"
#include "platform/Paths.h"
#include "tests/app/AppFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// One answer, reduced to what the tests compare. A default Page, with status 0, stands for a
// request that got no answer, so a failed connection shows up as a failed status check.
struct Page {
    int status = 0;
    QString body;
    QString location;
    QString cookie; // "name=value" of the Set-Cookie header
    QString setCookie;
    // The body before UTF-8 decoding. Decoding replaces invalid sequences, so a binary download
    // can only be compared through this field.
    QByteArray bytes;
};

// One GET on the authentication port, as a browser without script would make it; redirects are not
// followed, so each step can be looked at.
Page fetch(const QString& pathAndQuery, const QString& cookie = {})
{
    DocServer& server = AppFixture::server();
    // A new client for each call, so neither connection nor cookie carries over: a request is
    // signed in only if the caller passes the cookie.
    httplib::Client client(QStringLiteral("https://%1:%2").arg(server.host()).arg(server.authPort()).toStdString());
    // Verification stays on with the server's own CA file as the root, so a certificate that does
    // not match ends as status 0.
    client.set_ca_cert_path(server.caFilePath().toStdString());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(60);
    httplib::Headers headers;
    if (!cookie.isEmpty())
        headers.emplace("Cookie", cookie.toStdString());
    const httplib::Result result = client.Get(pathAndQuery.toStdString(), headers);
    Page page;
    if (!result)
        return page;
    page.status = result->status;
    page.bytes = QByteArray::fromStdString(result->body);
    page.body = QString::fromUtf8(page.bytes);
    page.location = QString::fromStdString(result->get_header_value("Location"));
    page.setCookie = QString::fromStdString(result->get_header_value("Set-Cookie"));
    // Keeps what stands before the first semicolon: "name=abc; Secure; HttpOnly" gives "name=abc".
    // Without the header this is empty, which a later fetch takes as no cookie.
    page.cookie = page.setCookie.section(QLatin1Char(';'), 0, 0);
    return page;
}

// The target of the link with that text.
QString linkTo(const QString& html, const QString& text)
{
    // The text is escaped twice, first as the page writes it and then for the pattern: "q1 &
    // q2.bin" becomes "q1 &amp;amp; q2.bin" with its dot matched literally. The whole link text
    // must match, so "Team" does not find a link named "Team/Reports".
    const QRegularExpression link(QStringLiteral("<a href=\"([^\"]+)\">%1</a>").arg(QRegularExpression::escape(text.toHtmlEscaped())));
    // Without a match the capture is empty, and so is the result. The href is still HTML-escaped,
    // so its ampersands are turned back before it can be requested.
    return link.match(html).captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// The table row that names the text.
QString rowOf(const QString& html, const QString& text)
{
    // Each piece ends with the cells of one row; the first piece also carries whatever the page
    // has before its table. The first piece with the text wins.
    for (const QString& row : html.split(QStringLiteral("</tr>"))) {
        if (row.contains(text.toHtmlEscaped()))
            return row;
    }
    return {};
}

// Upper-case hex, because the results are compared as text, case included, with the stored digest,
// the web page and the listing.
QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Asks the server's own stores within this process, with neither web view nor volume in between.
// Paths start with the library's name, as in "Team/Reports/notes.txt"; the result is empty when
// nothing is found.
std::optional<Document> serverDocument(const QString& path)
{
    DocServer& server = AppFixture::server();
    return ServerListing::documentAtPath(server.context(), server.documents().libraries(), path);
}

// Waits until the server's document at the path holds the bytes.
::testing::AssertionResult reachedTheServer(const QString& path, const QByteArray& bytes)
{
    const bool held = TestSupport::waitUntil([&] {
        const std::optional<Document> document = serverDocument(path);
        // A missing document or one of another size just means waiting on; the digest is looked up
        // only once the sizes agree.
        if (!document || document->size != bytes.size())
            return false;
        const auto digests = ContentDigests::ofObject(AppFixture::server().context(), document->object);
        return digests && digests->md5 == md5Of(bytes);
    });
    if (held)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path.toStdString() << " did not reach the server";
}

// The exit code stays -1 unless the program ended normally, so a crash or a hang cannot pass for
// the 0 or 1 the tests expect.
struct Listing {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Listing listOnTheCommandLine(const QStringList& path)
{
    QProcess program;
    // The program is expected beside the test's own executable and runs as a second process on the
    // data folder of the running server. An empty path leaves nothing after --list, which lists
    // the libraries.
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/docserver"),
                  QStringList{QStringLiteral("--data"), AppFixture::server().dataFolder(), QStringLiteral("--list")} + path);
    Listing listing;
    // Also false when the program could not be started. If it is still running, QProcess kills it
    // on destruction.
    if (!program.waitForFinished(TestSupport::kHangLimitMs))
        return listing;
    listing.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // Skipping empty parts drops the piece after the last newline, so the number of lines is the
    // number of entries.
    listing.lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listing.errors = QString::fromUtf8(program.readAllStandardError());
    return listing;
}

class ServerView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        // Diskmere quits at once when it finds no Dorvane on the bus, so the name has to be taken
        // before a test starts the volume.
        AppFixture::claimDorvaneName();
        QString failure;
        ASSERT_TRUE(AppFixture::signInAlice(&failure)) << failure.toStdString();
    }

    static QString team() { return Paths::mountPath() + QStringLiteral("/GroupDocuments.localized/Team"); }
};

// Two files go in through the mount and are then looked for in the server's stores, the web pages,
// a download and the listing. The name with spaces and an ampersand takes the escaping of HTML and
// addresses along the whole way.
TEST_F(ServerView, FilesSavedThroughTheVolumeShowInTheWebViewAndTheListing)
{
    AppDelegate delegate;
    delegate.addObservers();
    delegate.initialMenu();
    ASSERT_TRUE(AppFixture::startVolume(delegate));
    const QByteArray report = TestSupport::sampleBytes(300000, 7);
    const QByteArray notes = "Notes saved through the volume.\n";
    ASSERT_TRUE(QDir(team()).mkdir(QStringLiteral("Reports")));
    ASSERT_TRUE(TestSupport::writeFile(team() + QStringLiteral("/Reports/q1 & q2.bin"), report));
    ASSERT_TRUE(TestSupport::writeFile(team() + QStringLiteral("/Reports/notes.txt"), notes));
    ASSERT_TRUE(reachedTheServer(QStringLiteral("Team/Reports/q1 & q2.bin"), report));
    ASSERT_TRUE(reachedTheServer(QStringLiteral("Team/Reports/notes.txt"), notes));
    // The wait above has seen this document, so the optional holds a value. Its docid, rev and
    // modified time are what the pages must show.
    const Document saved = *serverDocument(QStringLiteral("Team/Reports/q1 & q2.bin"));
    // The lock is put straight into the server's store in Alice's name, and on this file only, so
    // notes.txt can serve as the unlocked counterpart.
    AppFixture::server().locks().take(saved.docid, AppFixture::aliceUserID(), QStringLiteral("a session"));

    // The browser arrives with the session in the address; the token then lives in a cookie only.
    const QUrl address(delegate.dorvaneWebAddress());
    // fetch takes over only the path and query and goes to the authentication port itself, so the
    // port in the menu's address needs its own check.
    ASSERT_EQ(address.port(), AppFixture::server().authPort()) << address.toString().toStdString();
    const Page arrival = fetch(address.path() + QLatin1Char('?') + address.query(QUrl::FullyEncoded));
    ASSERT_EQ(arrival.status, 303) << arrival.body.toStdString();
    EXPECT_EQ(arrival.location, QStringLiteral("/home/documents/all"));
    EXPECT_TRUE(arrival.setCookie.contains(QLatin1String("HttpOnly"))) << arrival.setCookie.toStdString();
    EXPECT_TRUE(arrival.setCookie.contains(QLatin1String("Secure"))) << arrival.setCookie.toStdString();

    const Page libraries = fetch(arrival.location, arrival.cookie);
    ASSERT_EQ(libraries.status, 200);
    const QString teamLink = linkTo(libraries.body, QStringLiteral("Team"));
    ASSERT_FALSE(teamLink.isEmpty()) << libraries.body.toStdString();
    EXPECT_TRUE(rowOf(libraries.body, QStringLiteral("Team/Reports/q1 & q2.bin")).contains(QLatin1String("Alice (alice)")))
        << "the locks held in the libraries: " << libraries.body.toStdString();

    const Page library = fetch(teamLink, arrival.cookie);
    ASSERT_EQ(library.status, 200);
    EXPECT_TRUE(library.body.contains(QLatin1String("a b.txt")));
    const Page folder = fetch(linkTo(library.body, QStringLiteral("Reports/")), arrival.cookie);
    ASSERT_EQ(folder.status, 200) << library.body.toStdString();
    const QString row = rowOf(folder.body, QStringLiteral("q1 & q2.bin"));
    // The whole cell is matched, here "<td>300000</td>", so the same digits inside a longer number
    // do not count.
    EXPECT_TRUE(row.contains(QStringLiteral("<td>%1</td>").arg(report.size()))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("<td>%1</td>").arg(saved.rev.toHtmlEscaped()))) << row.toStdString();
    EXPECT_TRUE(row.contains(md5Of(report))) << row.toStdString();
    EXPECT_TRUE(row.contains(ServerListing::timeText(saved.modified))) << row.toStdString();
    EXPECT_TRUE(row.contains(QLatin1String("Alice (alice)"))) << row.toStdString();
    EXPECT_FALSE(rowOf(folder.body, QStringLiteral("notes.txt")).contains(QLatin1String("Alice"))) << "only the locked file shows a lock";

    const Page download = fetch(linkTo(row, QStringLiteral("Download")), arrival.cookie);
    ASSERT_EQ(download.status, 200);
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(download.bytes == report) << "the download gives the saved bytes";

    // The same folder on the command line, one line per entry, the name last.
    const Listing listing = listOnTheCommandLine({QStringLiteral("Team/Reports")});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors.toStdString();
    const Document notesDocument = *serverDocument(QStringLiteral("Team/Reports/notes.txt"));
    ASSERT_EQ(listing.lines.size(), 2) << listing.lines.join(QLatin1Char('\n')).toStdString();
    // Entries come in name order, notes.txt before q1 & q2.bin. The tab-separated fields are kind,
    // size, rev, time, MD5, lock holder or "-", and name.
    const QStringList notesLine = listing.lines.at(0).split(QLatin1Char('\t'));
    const QStringList reportLine = listing.lines.at(1).split(QLatin1Char('\t'));
    // The modified time is in microseconds: 1700000000123456 / 1000 gives 1700000000123 ms,
    // written as 2023-11-14T22:13:20Z, since ISODate leaves out the milliseconds.
    EXPECT_EQ(notesLine, (QStringList{QStringLiteral("file"), QString::number(notes.size()), notesDocument.rev,
                                      QDateTime::fromMSecsSinceEpoch(notesDocument.modified / 1000, Qt::UTC).toString(Qt::ISODate),
                                      md5Of(notes), QStringLiteral("-"), QStringLiteral("notes.txt")}));
    // value() gives an empty string for a missing field, so a line that is too short fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(reportLine.value(1), QString::number(report.size()));
    EXPECT_EQ(reportLine.value(4), md5Of(report));
    EXPECT_EQ(reportLine.value(5), QStringLiteral("Alice (alice)"));
    EXPECT_EQ(reportLine.value(6), QStringLiteral("q1 & q2.bin"));

    const Listing top = listOnTheCommandLine({});
    ASSERT_EQ(top.exitCode, 0) << top.errors.toStdString();
    const QStringList teamLines = top.lines.filter(QRegularExpression(QStringLiteral("^library\t-\t.*\tTeam$")));
    EXPECT_EQ(teamLines.size(), 1) << top.lines.join(QLatin1Char('\n')).toStdString();
    // A path that does not exist gives exit code 1 and names the path on the error stream, with
    // nothing on standard output that a script could take for an entry.
    const Listing missing = listOnTheCommandLine({QStringLiteral("Team/Nothing here")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.lines.isEmpty());
    EXPECT_TRUE(missing.errors.contains(QLatin1String("Team/Nothing here"))) << missing.errors.toStdString();

    AppFixture::server().locks().release(saved.docid);
    AppFixture::stopVolume(delegate);
    AppFixture::cleanMountPoint();
}

// The token comes straight from the server's session store, so this test needs neither the volume
// nor the menu's address.
TEST_F(ServerView, OnlyAValidSessionOpensTheViewAndItSendsToPagesOfThisServerOnly)
{
    DocServer& server = AppFixture::server();
    const QString userid = AppFixture::aliceUserID();
    const QString token = server.sessions().issueToken(userid);
    const QString session = QStringLiteral("userid=%1&tokenid=%2").arg(userid, token);

    struct Case {
        const char* redirect;
        const char* location;
    };
    // Browsers read "//host" as another host and treat a backslash like a slash, so a leading
    // slash alone does not make a target local. A refused target still signs in, but leads to the
    // default page.
    const Case cases[] = {
        {"/home/documents/all", "/home/documents/all"},
        {"//elsewhere.example/", "/home/documents/all"},
        {"https://elsewhere.example/", "/home/documents/all"},
        {"/\\elsewhere.example", "/home/documents/all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        // The target is percent-encoded to arrive as one query value. Both arguments go into a
        // single arg call because "//elsewhere.example/" becomes "%2F%2Felsewhere.example%2F", and
        // a second, chained arg would take "%2" for a placeholder.
        const Page arrival = fetch(QStringLiteral("/login?redirect=%1&%2")
                                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.redirect))), session));
        EXPECT_EQ(arrival.status, 303);
        EXPECT_EQ(arrival.location, QLatin1String(c.location));
    }

    const Page arrival = fetch(QStringLiteral("/login?redirect=/home/documents/all&") + session);
    ASSERT_EQ(arrival.status, 303);
    // The counterpart to the refusals below: the same page opens with the cookie, so their 401
    // comes from the session and not from the address.
    EXPECT_EQ(fetch(QStringLiteral("/home/documents/all"), arrival.cookie).status, 200);
    EXPECT_EQ(fetch(QStringLiteral("/home/documents/all")).status, 401) << "no cookie";
    EXPECT_EQ(fetch(QStringLiteral("/login?redirect=/home/documents/all&userid=%1&tokenid=wrong").arg(userid)).status, 401);
    const Document file = *serverDocument(QStringLiteral("Team/a b.txt"));
    // The docid belongs to an existing document, so the 401 cannot stem from a missing file.
    EXPECT_EQ(fetch(QStringLiteral("/home/documents/download?docid=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(file.docid)))).status,
              401)
        << "no download without the session";

    // Signed out: the cookie's session ends with it.
    server.sessions().revoke(token);
    // The same cookie gave 200 above; revoking the token on the server is enough, whatever the
    // browser still keeps.
    EXPECT_EQ(fetch(QStringLiteral("/home/documents/all"), arrival.cookie).status, 401);
}

} // namespace
