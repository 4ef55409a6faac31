#pragma once
// What the file-cache tests share: a fresh item store with the account's cache folders (the real folders
// under the test's own data home), the local document server in-process on free ports with one signed-in
// account and a library, the sign-in record pointing at it, and recording stand-ins for the alerts and
// windows the cache reaches up to.
#include "cache/DVAlertSink.h"
#include "cache/DVBackupManager.h"
#include "cache/DVFileCacheManager.h"
#include "docserver/Account.h"
#include "docserver/DocServer.h"
#include "docserver/Document.h"
#include "docserver/Fault.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <memory>
#include <mutex>

// Records every alert as "<action> <code>" and every terminate request as "terminate".
class RecordingAlertSink : public DVAlertSink {
public:
    void showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                               const DVError& error, std::function<void()> closed) override;
    void terminate() override;
    QStringList take();
    QList<DVError> errors() const;

private:
    mutable std::mutex mutex_;
    QStringList events_;
    QList<DVError> errors_;
};

// The local document server of one test.
class LocalDocServer {
public:
    explicit LocalDocServer(const std::function<void(DocServerOptions&)>& tweak = {});
    ~LocalDocServer();

    DocServer& server() { return *server_; }
    // A library of "groupdoc" type named "Team" with one account as a member with the rights.
    void setUp(qint64 rights);
    // Points the shared sign-in record (and the HTTP layer's CA file) at this server, signed in as the
    // account of setUp.
    void useForClient();

    Document addFile(const QString& name, const QByteArray& content);
    void addFault(const Fault& fault);
    // The object requests so far, each as its "Range" header ("" without one).
    QStringList objectRanges() const;
    int requestCount(const QString& target) const;

    Account account;
    Document library;
    QString token;

private:
    TestSupport::ScratchFolder folder_;
    std::unique_ptr<DocServer> server_;
};

class CacheTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Content of the given size whose bytes differ block by block.
    static QByteArray content(qint64 size, int seed = 1);

    // A descriptor of a server document as a listing gives it.
    static QJsonObject descriptorOf(const Document& document, qint64 attr);
    // The library "Team" and the files listed inside it, entered into the tree; the files' display paths
    // are "/GroupDocuments.localized/Team/<name>".
    void listTeam(const QList<Document>& files, qint64 attr = 0x40 | 0x100 | 0x400,
                  const QString& libraryDocid = QStringLiteral("gns://team"));
    static QString pathOf(const QString& name) { return QStringLiteral("/GroupDocuments.localized/Team/") + name; }

    // The open of a server file in state 0 or 1: the cache file sized to the server's size and a fresh
    // bitmap of missing blocks.
    void openServerFile(const QString& displayPath);
    // A read as the volume makes it: the missing span is fetched, then the bytes come from the cache file.
    // error receives the download's failure.
    QByteArray readRange(const QString& displayPath, quint64 size, qint64 offset, std::optional<DVError>* error = nullptr);
    QByteArray bitmapOf(const QString& displayPath);

    std::shared_ptr<DVBackupManager> backup;
    std::shared_ptr<RecordingAlertSink> alerts;
};

// A cache test against the local document server, signed in with full rights on the library.
class ServerCacheTest : public CacheTest {
protected:
    static constexpr qint64 fullRights = 0x40 | 0x100 | 0x400;

    void SetUp() override;
    // A server file of the size, listed and opened.
    QString serverFile(const QString& name, qint64 size, qint64 attr = fullRights);
    // The server's library "Team" with every file in it, entered into the tree.
    void listServerTeam(qint64 attr = fullRights);
    QByteArray cacheFileBytes(const QString& path) { return TestSupport::readFile(item(path)->backupPath()); }

    LocalDocServer docserver;
};
