/*
 * Builds the surroundings of a cache test and takes them down again. The set-up goes from the item
 * store to the alert recorder, the backup manager and the shared cache manager, and for server
 * tests on to an account, a library and the client's sign-in record. A test file is then stored on
 * the server, listed into the tree and opened, which leaves a cache file of full size with every
 * block marked missing. Reads go through the shared cache manager, so background work has to end
 * before the store under it is taken away.
 */
#include "tests/cache/CacheFixture.h"

#include "cache/DVBlockBitmap.h"
#include "cache/DVFileHandle.h"
#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"
#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"
#include "platform/HttpTransport.h"
#include "session/DVGlobeInformation.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

// Writes an entry such as "DVDownload 403002" and answers the alert at once by calling closed. The
// lock is released before that call, because the callback may raise another alert or ask for a
// terminate, and the mutex is not recursive.
void RecordingAlertSink::showDVAlertWithShowsSuppressionButton(bool, const QString& actionName, const DVError& error,
                                                               std::function<void()> closed)
{
    {
        std::lock_guard lock(mutex_);
        events_ << QStringLiteral("%1 %2").arg(actionName).arg(error.code());
        errors_ << error;
    }
    if (closed)
        closed();
}

void RecordingAlertSink::terminate()
{
    std::lock_guard lock(mutex_);
    events_ << QStringLiteral("terminate");
}

// Hands over the events and empties the list, so each call returns only what came since the last
// one. The errors are kept apart and stay.
QStringList RecordingAlertSink::take()
{
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

QList<DVError> RecordingAlertSink::errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

// The tweak runs after the data folder is set and before the server is built, so it can change any
// option. A failed start is reported with EXPECT, since a fatal assertion cannot return from a
// constructor.
LocalDocServer::LocalDocServer(const std::function<void(DocServerOptions&)>& tweak)
{
    DocServerOptions options;
    options.dataFolder = folder_.filePath(QStringLiteral("data"));
    if (tweak)
        tweak(options);
    server_ = std::make_unique<DocServer>(options);
    QString error;
    const bool started = server_->start(&error);
    EXPECT_TRUE(started) << error.toStdString();
}

LocalDocServer::~LocalDocServer()
{
    // The client keeps its connections open and the server waits for idle ones before it stops: let the
    // last request on each port close its connection.
    if (server_ && server_->isRunning()) {
        for (int port : {server_->authPort(), server_->filePort()}) {
            HttpRequest request;
            request.url = QStringLiteral("%1://%2:%3/v1/ping")
                              .arg(server_->isHttps() ? QStringLiteral("https") : QStringLiteral("http"), server_->host())
                              .arg(port);
            request.headers = {{"Connection", "close"}};
            // Limits the wait to five seconds for connecting and for silence, so that a server
            // that hangs does not hold up the end of the test for long.
            request.connectTimeoutSeconds = request.idleTimeoutSeconds = 5;
            // The reply is ignored: the request is made only for its closing of the connection.
            HttpTransport::perform(request);
        }
    }
    server_.reset();
}

// The order follows the ids: the library and the membership need the account's user id, and the
// membership needs the library's docid as well. The quota is 2^30 bytes, which is 1 GiB.
void LocalDocServer::setUp(qint64 rights)
{
    Account wanted;
    wanted.account = QStringLiteral("reader");
    wanted.name = QStringLiteral("Reader");
    wanted.quota = qint64(1) << 30;
    account = server_->accounts().ensureAccount(wanted);
    library = server_->documents().createLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), account.userid);
    server_->members().setMember(library.docid, account.userid, rights);
    token = server_->sessions().issueToken(account.userid);
}

// Call it after setUp, as it passes on the account and the token made there.
void LocalDocServer::useForClient()
{
    if (server_->isHttps())
        qputenv("DORVANE_CA_FILE", server_->caFilePath().toUtf8());
    DVGlobeInformation& record = DVGlobeInformation::sharedGlobeInformation();
    record.setServer(DVGlobeServer(server_->host(), QString::number(server_->authPort()), QString::number(server_->filePort())));
    record.setAccount(DVGlobeAccount(account.account, account.userid, token));
}

Document LocalDocServer::addFile(const QString& name, const QByteArray& content)
{
    return DirectSeed::addFile(*server_, library, name, content);
}

void LocalDocServer::addFault(const Fault& fault)
{
    server_->faults().add(fault);
}

// The order is that of the log. A read and its read-ahead may arrive either way round, so tests
// that expect both should sort the list.
QStringList LocalDocServer::objectRanges() const
{
    QStringList ranges;
    for (const LoggedRequest& entry : server_->requestLog().entriesFor(QStringLiteral("object")))
        ranges << entry.range;
    return ranges;
}

int LocalDocServer::requestCount(const QString& target) const
{
    return int(server_->requestLog().entriesFor(target).size());
}

// The base class goes first, because the account id and the item manager used below come from it.
void CacheTest::SetUp()
{
    StoreTest::SetUp();
    alerts = std::make_shared<RecordingAlertSink>();
    DVAlertSink::install(alerts);
    backup = DVBackupManager::managerWithPath(DVBackupManager::pathForAccount(accountID), manager.get());
    DVFileCacheManager::sharedInstance().setItemManager(manager.get());
}

// The reverse of SetUp, with the background work first: read-aheads are waited for and the upload
// queue is passed through once, while the item manager and the alert sink are still in place. Only
// then are both taken out of the shared objects, which outlive the test.
void CacheTest::TearDown()
{
    EXPECT_TRUE(DVFileCacheManager::sharedInstance().waitForReadAheads(10000));
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
    DVFileCacheManager::sharedInstance().setItemManager(nullptr);
    DVAlertSink::install(nullptr);
    backup.reset();
    StoreTest::TearDown();
}

QByteArray CacheTest::content(qint64 size, int seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // Blocks are 65,536 bytes, so with seed 1 byte 0 is 7, and byte 70,000 is 1 * 31 + 222 + 7 =
    // 260, cut to 4. A block written at the wrong place therefore shows up in a comparison.
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i / DVBlockBitmap::blockSize) * 31 + (i % 251) + seed * 7);
    return bytes;
}

QJsonObject CacheTest::descriptorOf(const Document& document, qint64 attr)
{
    // The attr key is left out for 0, so a test can also list a document without any rights given.
    QJsonObject object{{"docid", document.docid}, {"name", document.name}, {"rev", document.rev}, {"size", document.size}};
    if (attr != 0)
        object.insert("attr", attr);
    return object;
}

void CacheTest::listTeam(const QList<Document>& files, qint64 attr, const QString& libraryDocid)
{
    // The library is entered before its files, since the folder listing below needs it in the
    // tree.
    listLibraries({QJsonObject{{"docid", libraryDocid},
                               {"docname", "Team"},
                               {"doctype", "groupdoc"},
                               {"otag", "1"},
                               {"size", -1}}});
    QJsonArray listed;
    for (const Document& file : files)
        listed.append(descriptorOf(file, attr));
    ASSERT_TRUE(listFolder(QStringLiteral("/GroupDocuments.localized/Team"), {}, listed));
}

// A fatal assertion in here ends only this helper, and the calling test goes on to its own checks.
void CacheTest::openServerFile(const QString& displayPath)
{
    const std::shared_ptr<DVItem> file = item(displayPath);
    ASSERT_TRUE(file);
    if (!QFile::exists(file->backupPath()))
        file->setBackupPath(backup->renderFileWithKey(displayPath, backup->persistentFolder()));
    ASSERT_FALSE(file->backupPath().isEmpty());
    // Growing the file fills it with zero bytes. It has its full length from the start, so its
    // size says nothing about what was fetched; only the bitmap does.
    ASSERT_EQ(::truncate(QFile::encodeName(file->backupPath()).constData(), off_t(file->size())), 0);
    // Drops a ready-signed request left from an earlier open, so the next fetch has to ask the
    // server for one.
    file->setHeldDownloadRequest({}, {});
    DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("0"), file, file->managedObjectContext());
    ASSERT_TRUE(manager->saveChanges());
}

QByteArray CacheTest::readRange(const QString& displayPath, quint64 size, qint64 offset, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> file = item(displayPath);
    if (!file)
        return {};
    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
    const std::shared_ptr<DVFileHandle> handle = DVFileHandle::fileHandleWithPath(file->backupPath(), 2);
    // The span is widened to whole blocks: 4,096 bytes at 70,000 become 65,536 bytes from 65,536.
    // A size of 0 means that all of it is present.
    const DVFileCacheManager::MissingSpan span = cache.checkStatusAndGetSize(size, offset, file);
    std::optional<DVError> failure;
    if (span.newSize > 0)
        cache.downloadBlockWithItem(file, span.newSize, span.newStartOffset, handle.get(), &failure);
    // Written on success too, which clears an earlier failure, so a test can reuse one variable
    // for several reads.
    if (error)
        *error = failure;
    if (failure || !handle || handle->fileHandle() < 0)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const ssize_t read = ::pread(handle->fileHandle(), bytes.data(), size, off_t(offset));
    // At the end of the file pread returns fewer bytes than asked: 4,096 bytes from a file of 1
    // byte give 1.
    bytes.resize(read < 0 ? 0 : qsizetype(read));
    return bytes;
}

QByteArray CacheTest::bitmapOf(const QString& displayPath)
{
    const std::shared_ptr<DVItem> file = item(displayPath);
    const std::shared_ptr<DVFileCache> cache = file ? file->dvFileCache() : nullptr;
    // The marker text keeps an item without a cache record apart from one whose bitmap file is
    // empty.
    return cache ? TestSupport::readFile(cache->bitmap()) : QByteArray("<no record>");
}

void ServerCacheTest::SetUp()
{
    CacheTest::SetUp();
    docserver.setUp(fullRights);
    docserver.useForClient();
}

QString ServerCacheTest::serverFile(const QString& name, qint64 size, qint64 attr)
{
    docserver.addFile(name, content(size));
    listServerTeam(attr);
    openServerFile(pathOf(name));
    return pathOf(name);
}

// A descriptor carries the size and revision the server has at that moment, so this has to run
// after a file was added and before it is opened.
void ServerCacheTest::listServerTeam(qint64 attr)
{
    // Every file of the library is listed, so none listed before is swept away.
    listTeam(docserver.server().documents().children(docserver.library.docid), attr, docserver.library.docid);
}
