#include "tests/docserver/docserver_fixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/AccountStore.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"
#include "docserver/SecretFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace DocServerTest {
namespace {

// Makes a new client for each request, so no connection is carried over a restart of the server.
// The scheme in baseUrl decides between TLS and plain HTTP; an empty caFile leaves the
// verification settings as they are. The time limits are in seconds.
std::unique_ptr<httplib::Client> clientFor(const QString& baseUrl, const QString& caFile)
{
    auto client = std::make_unique<httplib::Client>(baseUrl.toStdString());
    if (!caFile.isEmpty()) {
        client->set_ca_cert_path(caFile.toStdString());
        client->enable_server_certificate_verification(true);
    }
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
    return client;
}

Reply toReply(const httplib::Result& result)
{
    Reply reply;
    // Without a complete answer the defaults stay, transportOk false and status 0, so a test
    // comparing the status fails with a message and nothing reads an absent result.
    if (!result)
        return reply;
    reply.transportOk = true;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    // Names are stored in lower case, which Reply::header relies on, since HTTP header names
    // ignore case. A repeated header keeps all its entries.
    for (const auto& [name, value] : result->headers)
        reply.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
    return reply;
}

httplib::Headers toHeaders(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    httplib::Headers out;
    for (const auto& [name, value] : headers)
        out.emplace(name.toStdString(), value.toStdString());
    return out;
}

} // namespace

QJsonObject Reply::json() const
{
    // A body that is no JSON object gives an empty object, so looking up a field yields an
    // undefined value and errcode() yields 0.
    return QJsonDocument::fromJson(body).object();
}

QJsonArray Reply::array() const
{
    return QJsonDocument::fromJson(body).array();
}

QByteArray Reply::header(const char* name) const
{
    // The first match wins. An absent header and one with an empty value both give an empty array.
    const QByteArray wanted = QByteArray(name).toLower();
    for (const auto& [n, value] : headers) {
        if (n == wanted)
            return value;
    }
    return {};
}

Reply post(const QString& baseUrl, const QString& pathAndQuery, const QByteArray& body, const QString& caFile,
           const QList<QPair<QByteArray, QByteArray>>& headers, const char* contentType)
{
    auto client = clientFor(baseUrl, caFile);
    return toReply(client->Post(pathAndQuery.toStdString(), toHeaders(headers), body.toStdString(), contentType));
}

Reply put(const QString& baseUrl, const QString& pathAndQuery, const QByteArray& body, const QString& caFile,
          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    auto client = clientFor(baseUrl, caFile);
    return toReply(client->Put(pathAndQuery.toStdString(), toHeaders(headers), body.toStdString(), "application/octet-stream"));
}

Reply get(const QString& baseUrl, const QString& pathAndQuery, const QString& caFile,
          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    auto client = clientFor(baseUrl, caFile);
    return toReply(client->Get(pathAndQuery.toStdString(), toHeaders(headers)));
}

// Returns an empty array if the file can't be opened, the certificate can't be parsed or the
// encryption fails. The padding is random, so the same password gives a different text each time.
// With a 2048-bit key the cipher has 256 bytes, 344 characters in Base64, and the password may
// have at most 245 bytes.
QByteArray encryptPassword(const QString& publicKeyDerPath, const QByteArray& password)
{
    QFile file(publicKeyDerPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray der = file.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given past what it has read, so a copy is passed and der
    // stays the owner of the bytes. Each later step runs only if the one before gave an object.
    X509* certificate = d2i_X509(nullptr, &bytes, long(der.size()));
    EVP_PKEY* key = certificate ? X509_get_pubkey(certificate) : nullptr;
    EVP_PKEY_CTX* context = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    QByteArray cipher;
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(password.constData());
    // The first encrypt call has no output buffer and just reports the room needed. The second
    // writes the cipher and sets length to the bytes used, to which the array is then cut.
    if (context && EVP_PKEY_encrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_encrypt(context, nullptr, &length, in, size_t(password.size())) == 1) {
        cipher.resize(qsizetype(length));
        if (EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(cipher.data()), &length, in,
                             size_t(password.size()))
            == 1)
            cipher.resize(qsizetype(length));
        else
            cipher.clear();
    }
    // The OpenSSL free functions accept null, so this one path also cleans up after a failure at
    // any step above.
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return cipher.toBase64();
}

TestServer::TestServer(const std::function<void(DocServerOptions&)>& tweak)
{
    startServer(tweak);
}

TestServer::~TestServer()
{
    // The server is destroyed while folder_, which holds its data, still exists.
    server_.reset();
}

void TestServer::startServer(const std::function<void(DocServerOptions&)>& tweak)
{
    DocServerOptions options;
    options.dataFolder = folder_.filePath(QStringLiteral("data"));
    // tweak runs after the data folder is set and may replace it, so the key path below is worked
    // out from the options afterwards.
    if (tweak)
        tweak(options);
    // Making an RSA key takes a few hundred milliseconds: the servers of one test program share the
    // first one's password key (each program still makes its own).
    static QByteArray sharedPasswordKey;
    const QString keyPath = options.dataFolder + QStringLiteral("/password_key.pem");
    // A key already in the folder is left alone, so a restarted server keeps its own. The folder
    // of a fresh server doesn't exist yet and has to be made before the key can be written.
    if (!sharedPasswordKey.isEmpty() && !QFile::exists(keyPath) && QDir().mkpath(options.dataFolder))
        SecretFile::write(keyPath, sharedPasswordKey);
    server_ = std::make_unique<DocServer>(options);
    QString error;
    const bool started = server_->start(&error);
    EXPECT_TRUE(started) << error.toStdString();
    // Read after the start, since the first server writes its key while starting. If that fails
    // the value stays empty and the next server tries again.
    if (sharedPasswordKey.isEmpty())
        sharedPasswordKey = SecretFile::read(keyPath).value_or(QByteArray());
}

void TestServer::restart(const std::function<void(DocServerOptions&)>& tweak)
{
    // The old server goes before the new one opens the same folder. References got from server()
    // are invalid from here on. The earlier tweak is not remembered: a caller who wants the same
    // options must pass them again.
    server_.reset();
    startServer(tweak);
}

Account TestServer::addAccount(const QString& account, const QString& password, const QString& name)
{
    // This and the methods below seed the running server object directly, so a test can set up
    // data without a session and without going through the calls it is checking.
    return DirectSeed::addAccount(*server_, account, password, name);
}

Document TestServer::addLibrary(const QString& doctype, const QString& docname,
                                const QList<QPair<Account, qint64>>& members)
{
    return DirectSeed::addLibrary(*server_, doctype, docname, members);
}

Document TestServer::addFolder(const Document& parent, const QString& name)
{
    return DirectSeed::addFolder(*server_, parent, name);
}

Document TestServer::addFile(const Document& parent, const QString& name, const QByteArray& content)
{
    return DirectSeed::addFile(*server_, parent, name, content);
}

Document TestServer::addGeneratedFile(const Document& parent, const QString& name, qint64 size, quint64 seed)
{
    return DirectSeed::addGeneratedFile(*server_, parent, name, size, seed);
}

bool TestServer::isFileService(const QString& service)
{
    return service == QLatin1String("file") || service == QLatin1String("dir") || service == QLatin1String("favorites")
           || service == QLatin1String("link");
}

Reply TestServer::signInRaw(const QString& account, const QString& password)
{
    const QJsonObject body{{QStringLiteral("account"), account},
                           {QStringLiteral("password"),
                            QString::fromLatin1(encryptPassword(server_->publicKeyPath(), password.toUtf8()))},
                           {QStringLiteral("deviceinfo"),
                            QJsonObject{{QStringLiteral("ostype"), 5}, {QStringLiteral("devicetype"), QStringLiteral("Mac")}}}};
    return callOpen(QStringLiteral("auth1"), QStringLiteral("getnew"), body);
}

Session TestServer::signIn(const QString& account, const QString& password)
{
    const Reply reply = signInRaw(account, password);
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    // If the sign-in was refused, the failure is recorded and both strings are empty, so later
    // calls with this session are refused as well.
    return {reply.json().value(QStringLiteral("userid")).toString(), reply.json().value(QStringLiteral("tokenid")).toString()};
}

Reply TestServer::call(const Session& session, const QString& service, const QString& method, const QJsonObject& body)
{
    const QString base = isFileService(service) ? server_->fileBaseUrl() : server_->authBaseUrl();
    // The values are put into the query unescaped, so they must be fit for a URL as they stand.
    // arg with several strings fills all places in one pass, so a percent sign in a value is not
    // taken for a placeholder.
    const QString path = QStringLiteral("/v1/%1?method=%2&userid=%3&tokenid=%4").arg(service, method, session.userid, session.tokenid);
    return post(base, path, QJsonDocument(body).toJson(QJsonDocument::Compact), caFile());
}

Reply TestServer::callOpen(const QString& service, const QString& method, const QJsonObject& body)
{
    const QString base = isFileService(service) ? server_->fileBaseUrl() : server_->authBaseUrl();
    return post(base, QStringLiteral("/v1/%1?method=%2").arg(service, method),
                QJsonDocument(body).toJson(QJsonDocument::Compact), caFile());
}

Reply TestServer::ping(bool filePort)
{
    return post(filePort ? server_->fileBaseUrl() : server_->authBaseUrl(), QStringLiteral("/v1/ping"), {}, caFile());
}

namespace {

QList<QPair<QByteArray, QByteArray>> headersOf(const QJsonArray& authRequest)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (int i = 2; i < authRequest.size(); ++i) {
        const QString line = authRequest.at(i).toString();
        const int colon = line.indexOf(QStringLiteral(": "));
        headers.append({line.left(colon).toUtf8(), line.mid(colon + 2).toUtf8()});
    }
    return headers;
}

} // namespace

Reply TestServer::send(const QJsonArray& authRequest, const QByteArray& body)
{
    const QUrl url(authRequest.at(1).toString());
    const QString base = url.toString(QUrl::RemovePath | QUrl::RemoveQuery);
    const QString path = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (authRequest.at(0).toString() == QLatin1String("PUT"))
        return put(base, path, body, caFile(), headersOf(authRequest));
    return post(base, path, body, caFile(), headersOf(authRequest));
}

Reply TestServer::fetch(const QJsonArray& authRequest, const QByteArray& range)
{
    const QUrl url(authRequest.at(1).toString());
    QList<QPair<QByteArray, QByteArray>> headers = headersOf(authRequest);
    if (!range.isEmpty())
        headers.append({"Range", range});
    const QString base = url.toString(QUrl::RemovePath | QUrl::RemoveQuery);
    return get(base, url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), caFile(), headers);
}

Reply TestServer::download(const Session& session, const QString& docid, const QByteArray& range)
{
    const Reply handout = call(session, QStringLiteral("file"), QStringLiteral("osdownload"),
                               {{QStringLiteral("docid"), docid}, {QStringLiteral("reqhost"), server_->host()}});
    EXPECT_EQ(handout.status, 200) << handout.body.toStdString();
    // The session is used for the first call alone; this request carries just the header lines
    // that were handed out with it.
    return fetch(handout.json().value(QStringLiteral("authrequest")).toArray(), range);
}

} // namespace DocServerTest
