// The Unix-domain socket server and client over real sockets in the test's own runtime folder.
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/UnixSocketClient.h"
#include "platform/UnixSocketServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <linux/capability.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sockets live directly in the runtime directory. The server creates that folder when it starts to
// listen, but a test that binds a socket by hand has to call Paths::ensureRuntimeDirectory()
// first.
QString socketPath(const QString& name) { return Paths::runtimeDirectory() + QLatin1Char('/') + name; }

// Waits on a condition that socket threads make true.
class Waitable {
public:
    // The condition runs with mutex_ held, so it may read the recorded fields directly but must
    // not call an accessor that locks, since the mutex is not recursive. On a timeout the result
    // is what the condition says at that moment.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, condition);
    }

protected:
    // The change is made under the lock and the waiters are woken after it is released, so a woken
    // thread does not run straight into a mutex that is still held. Recorded fields must be
    // changed through here, or a waiting test may not notice.
    template <typename Change>
    void record(Change change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    // It is mutable so that the const accessors can lock it while socket threads are still adding
    // to the fields.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

// Everything the server tells its delegate, and on which thread.
class ServerRecorder : public UnixSocketServerDelegate, public Waitable {
public:
    // The thread flag is combined with |=, so one callback on the main thread leaves it set for
    // the rest of the test.
    void socketServerDidAcceptClient(UnixSocketServer&, const QString& clientID) override
    {
        record([&] {
            accepted.push_back(clientID);
            calledOnMainThread |= Dispatch::isMainThread();
        });
    }
    void socketServerDidReceiveData(UnixSocketServer& server, const QByteArray& data, const QString& clientID) override
    {
        record([&] {
            fragments[clientID].push_back(data);
            calledOnMainThread |= Dispatch::isMainThread();
        });
        // The handler runs after record() has released the lock, so it may use the accessors or
        // call back into the server. It is read without the lock, so a test has to set it before
        // data can arrive.
        if (onData)
            onData(server, data, clientID);
    }
    void socketServerClientDidDisconnect(UnixSocketServer&, const QString& clientID) override
    {
        record([&] {
            disconnected.insert(clientID);
            calledOnMainThread |= Dispatch::isMainThread();
        });
    }

    // Joins the fragments in order of arrival. An unknown identifier gives an empty array, the
    // same as a client that has sent nothing.
    QByteArray bytesFrom(const QString& clientID) const
    {
        std::lock_guard lock(mutex_);
        QByteArray all;
        const auto found = fragments.find(clientID);
        if (found != fragments.end())
            for (const QByteArray& fragment : found->second)
                all += fragment;
        return all;
    }
    // The sum is made here instead of through bytesFrom(), which would lock the mutex a second
    // time. Reaching more than the wanted size also ends the wait, so tests compare the exact
    // bytes afterwards.
    bool waitForBytes(const QString& clientID, qsizetype size)
    {
        return waitFor([&] {
            qsizetype total = 0;
            const auto found = fragments.find(clientID);
            if (found != fragments.end())
                for (const QByteArray& fragment : found->second)
                    total += fragment.size();
            return total >= size;
        });
    }
    std::vector<QString> acceptedClients() const
    {
        std::lock_guard lock(mutex_);
        return accepted;
    }
    std::vector<QByteArray> fragmentsOf(const QString& clientID) const
    {
        std::lock_guard lock(mutex_);
        const auto found = fragments.find(clientID);
        return found == fragments.end() ? std::vector<QByteArray>() : found->second;
    }
    // The first client that has sent something.
    QString firstSender() const
    {
        std::lock_guard lock(mutex_);
        // The map is ordered by identifier and not by time, so with several senders this would
        // give the lowest identifier. The tests ask while a single client has sent data.
        for (const auto& entry : fragments)
            if (!entry.second.empty())
                return entry.first;
        return {};
    }
    // Adds up accepted clients, disconnected clients and fragments, for checks that nothing more
    // was reported. A client that connects, sends data read in two parts and leaves counts 1 + 2 +
    // 1 = 4.
    size_t callCount() const
    {
        std::lock_guard lock(mutex_);
        size_t count = accepted.size() + disconnected.size();
        for (const auto& entry : fragments)
            count += entry.second.size();
        return count;
    }

    std::function<void(UnixSocketServer&, const QByteArray&, const QString&)> onData;
    std::vector<QString> accepted;
    // Fragments are kept apart instead of joined, because their sizes are part of what the tests
    // check.
    std::map<QString, std::vector<QByteArray>> fragments;
    std::set<QString> disconnected;
    bool calledOnMainThread = false;
};

// The client's counterpart of ServerRecorder. One connection needs no identifiers, so the
// fragments form a single list, and disconnects are counted so that a wait begun after the event
// still succeeds.
class ClientRecorder : public UnixSocketClientDelegate, public Waitable {
public:
    void socketClientDidReceiveData(UnixSocketClient& client, const QByteArray& data) override
    {
        record([&] {
            fragments.push_back(data);
            calledOnMainThread |= Dispatch::isMainThread();
        });
        if (onData)
            onData(client, data);
    }
    void socketClientDidDisconnect(UnixSocketClient&) override
    {
        record([&] {
            ++disconnects;
            calledOnMainThread |= Dispatch::isMainThread();
        });
    }
    std::vector<QByteArray> fragmentsCopy() const
    {
        std::lock_guard lock(mutex_);
        return fragments;
    }
    QByteArray bytes() const
    {
        std::lock_guard lock(mutex_);
        QByteArray all;
        for (const QByteArray& fragment : fragments)
            all += fragment;
        return all;
    }
    bool waitForBytes(qsizetype size)
    {
        return waitFor([&] {
            qsizetype total = 0;
            for (const QByteArray& fragment : fragments)
                total += fragment.size();
            return total >= size;
        });
    }
    bool waitForDisconnect()
    {
        return waitFor([&] { return disconnects > 0; });
    }

    std::function<void(UnixSocketClient&, const QByteArray&)> onData;
    std::vector<QByteArray> fragments;
    int disconnects = 0;
    bool calledOnMainThread = false;
};

// A pretty-printed message of the link-search kind, long enough to need several reads, with multi-byte
// characters so that a fragment boundary can fall inside one.
QByteArray longJsonMessage()
{
    QString text = QStringLiteral("Dorvane://资料库/");
    // The length is measured in UTF-8 bytes, since that is what travels over the socket: each of
    // the Chinese characters takes three. The current text length goes into the folder name, which
    // makes the parts differ and lets a lost or swapped fragment show.
    while (text.toUtf8().size() < 1100)
        text += QStringLiteral("文件夹/folder-%1/").arg(text.size());
    return QJsonDocument(QJsonObject {{QStringLiteral("StatusBarSearching"), text}}).toJson(QJsonDocument::Indented);
}

// The lower bound matters as well: an empty fragment would mean that the end of the connection was
// passed on as data.
void expectFragmentsOfAtMost256(const std::vector<QByteArray>& fragments)
{
    for (const QByteArray& fragment : fragments) {
        EXPECT_GE(fragment.size(), 1);
        EXPECT_LE(fragment.size(), 256);
    }
}

// A socket file whose server has gone: bound, then closed without removing the file.
void leaveStaleSocket(const QString& path)
{
    ASSERT_TRUE(Paths::ensureRuntimeDirectory());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The path is copied without its terminating zero, which is there because the structure was
    // cleared above. This holds while the path is shorter than sun_path.
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    // Binding is what creates the file, and closing the descriptor does not remove it. What stays
    // behind looks like a socket but refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo(path).exists());
}

// Returns the type bits along with the permissions, so callers can use S_ISSOCK or S_ISDIR and
// mask with 07777. A missing path gives 0, which is neither type.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

TEST(UnixSocketServer, MessageSentInPiecesArrivesAsFragmentsOfAtMost256Bytes)
{
    ServerRecorder recorder;
    // The recorder is declared before the server and so destroyed after it, which keeps the
    // delegate alive for callbacks that come while the server shuts down.
    UnixSocketServer server(socketPath(QStringLiteral("search_socket")), &recorder);
    QString error;
    ASSERT_TRUE(server.listen(10, &error)) << error.toStdString();

    UnixSocketClient client(server.path());
    ASSERT_TRUE(client.connect(2000, &error)) << error.toStdString();
    // A connection succeeds as soon as the kernel queues it, possibly before the server has
    // accepted it. The identifier can be read only after this wait.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 1; }));
    const QString id = recorder.acceptedClients().front();

    // Pieces smaller and larger than one read, the large one written at once.
    const QByteArray message = longJsonMessage();
    ASSERT_GT(message.size(), 1000);
    // The first three pieces make 1 + 99 + 700 = 800 bytes, and the last takes the rest. As the
    // text alone has at least 1100 bytes, that rest is larger than one read of 256.
    const std::vector<qsizetype> pieces {1, 99, 700, message.size() - 800};
    qsizetype offset = 0;
    for (qsizetype size : pieces) {
        ASSERT_TRUE(client.send(message.mid(offset, size), &error)) << error.toStdString();
        offset += size;
        // A stream does not keep the borders between writes. The pause gives the server time to
        // read one piece before the next is sent, so that small fragments occur too.
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(recorder.waitForBytes(id, message.size()));

    const std::vector<QByteArray> fragments = recorder.fragmentsOf(id);
    expectFragmentsOfAtMost256(fragments);
    // Read at a limit of 256, the 700 bytes fall into 256 + 256 + 188 when they arrive on their
    // own.
    EXPECT_TRUE(std::any_of(fragments.begin(), fragments.end(), [](const QByteArray& f) { return f.size() == 256; }))
        << "the 700-byte piece should have been read in parts of 256 bytes";
    // Four reads carry at most 4 * 256 = 1024 bytes, less than the message, so five is the lower
    // bound however the pieces were grouped.
    EXPECT_GE(fragments.size(), 5u);
    EXPECT_EQ(recorder.bytesFrom(id), message);
    QJsonParseError parseError {};
    QJsonDocument::fromJson(recorder.bytesFrom(id), &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError);
    EXPECT_FALSE(recorder.calledOnMainThread) << "callbacks run on the server's client threads";
}

TEST(UnixSocketServer, AcceptsMoreClientsThanTheBacklogEachWithItsOwnIdentifier)
{
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("many")), &recorder);
    // The backlog limits connections still waiting to be accepted, not those being served. Eight
    // clients fit through a queue of two because the server keeps accepting.
    ASSERT_TRUE(server.listen(2));

    constexpr int count = 8;
    std::vector<std::unique_ptr<UnixSocketClient>> clients;
    for (int n = 0; n < count; ++n) {
        clients.push_back(std::make_unique<UnixSocketClient>(server.path()));
        QString error;
        ASSERT_TRUE(clients.back()->connect(2000, &error)) << n << ": " << error.toStdString();
    }
    for (int n = 0; n < count; ++n)
        ASSERT_TRUE(clients[n]->send(QByteArray("client-") + QByteArray::number(n)));
    // Acceptance and data are both awaited, since the clients are handled independently and one
    // may have sent its text before another is accepted.
    ASSERT_TRUE(recorder.waitFor([&] {
        size_t withData = 0;
        for (const auto& entry : recorder.fragments)
            withData += entry.second.empty() ? 0 : 1;
        return recorder.accepted.size() == count && withData == count;
    }));

    const std::vector<QString> ids = recorder.acceptedClients();
    EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(count)) << "identifiers are unique";
    std::set<QByteArray> texts;
    for (const QString& id : ids)
        texts.insert(recorder.bytesFrom(id));
    // The eight texts differ, so mapping two identifiers to the same client's bytes would leave
    // fewer than eight in the set.
    EXPECT_EQ(texts.size(), size_t(count)) << "each identifier carries exactly one client's bytes";
}

TEST(UnixSocketServer, SendByIdentifierReachesOnlyThatClient)
{
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("test_socket")), &recorder);
    ASSERT_TRUE(server.listen(5));

    ClientRecorder listeners[3];
    std::vector<std::unique_ptr<UnixSocketClient>> clients;
    // The server chooses the identifiers and a client does not learn its own. The greeting links
    // the two: the text received under an identifier tells which client object is behind it.
    std::map<QByteArray, int> clientOfGreeting;
    for (int n = 0; n < 3; ++n) {
        clients.push_back(std::make_unique<UnixSocketClient>(server.path(), &listeners[n]));
        ASSERT_TRUE(clients.back()->connect());
        const QByteArray greeting = "hello from " + QByteArray::number(n);
        clientOfGreeting[greeting] = n;
        ASSERT_TRUE(clients.back()->send(greeting));
    }
    ASSERT_TRUE(recorder.waitFor([&] {
        size_t withData = 0;
        for (const auto& entry : recorder.fragments)
            withData += entry.second.empty() ? 0 : 1;
        return withData == 3;
    }));
    QString idOfSecond;
    for (const QString& id : recorder.acceptedClients())
        if (clientOfGreeting[recorder.bytesFrom(id)] == 1)
            idOfSecond = id;
    ASSERT_FALSE(idOfSecond.isEmpty());

    // A badge-sized reply from a thread that is not the client's reading thread, longer than one read.
    const QByteArray reply = QJsonDocument(QJsonObject {{QStringLiteral("method"), QStringLiteral("Icon")},
                                                        {QStringLiteral("path"), QString(500, QLatin1Char('p'))},
                                                        {QStringLiteral("param"), QStringLiteral("local")}})
                                 .toJson()
        + "\r\n";
    auto sent = std::async(std::launch::async, [&] { return server.send(idOfSecond, reply); });
    ASSERT_TRUE(sent.get());
    // The 500 letters in the path alone exceed one read, so the reply must arrive in at least two
    // fragments.
    ASSERT_TRUE(listeners[1].waitForBytes(reply.size()));
    EXPECT_EQ(listeners[1].bytes(), reply);
    expectFragmentsOfAtMost256(listeners[1].fragmentsCopy());
    EXPECT_FALSE(listeners[1].calledOnMainThread) << "client callbacks run on its reading thread";

    // That nothing arrives cannot be waited for as a condition. The pause gives a reply sent to
    // the wrong client time to turn up before the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(listeners[0].bytes().isEmpty());
    EXPECT_TRUE(listeners[2].bytes().isEmpty());

    QString error;
    EXPECT_FALSE(server.send(QStringLiteral("no-such-client"), reply, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(UnixSocketServer, ReportsADisconnectAndForgetsTheIdentifier)
{
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("leaving")), &recorder);
    ASSERT_TRUE(server.listen(10));
    auto leaving = std::make_unique<UnixSocketClient>(server.path());
    UnixSocketClient staying(server.path());
    ASSERT_TRUE(leaving->connect());
    ASSERT_TRUE(leaving->send("first"));
    // The second client connects only after this, so the sole sender on record is surely the one
    // that will leave.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.fragments.size() == 1; }));
    const QString leavingID = recorder.firstSender();
    ASSERT_TRUE(staying.connect());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 2; }));

    // Destroying the client closes its end, which the server has to notice by itself and report
    // under that identifier.
    leaving.reset();
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.disconnected.count(leavingID) == 1; }));
    EXPECT_EQ(recorder.disconnected.size(), 1u);
    QString error;
    EXPECT_FALSE(server.send(leavingID, "anyone there?", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(staying.send("still here"));
}

TEST(UnixSocketServer, ReplacesAStaleSocketFileButNeverALiveServer)
{
    const QString path = socketPath(QStringLiteral("search_socket"));
    leaveStaleSocket(path);

    ServerRecorder first;
    UnixSocketServer server(path, &first);
    QString error;
    ASSERT_TRUE(server.listen(10, &error)) << "a stale file is replaced: " << error.toStdString();

    ServerRecorder second;
    UnixSocketServer thief(path, &second);
    EXPECT_FALSE(thief.listen(10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("another server is listening"))) << error.toStdString();
    // Stopping a server that never got to listen must not touch the path, because the file there
    // belongs to the first server.
    thief.stop();
    EXPECT_TRUE(QFileInfo::exists(path)) << "the refused server must not remove the live server's file";

    UnixSocketClient client(path);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.send("ping"));
    ASSERT_TRUE(first.waitFor([&] { return !first.fragments.empty(); }));
    EXPECT_EQ(second.callCount(), 0u);

    // Something that is not a socket is not ours to delete.
    server.stop();
    // The running server took its socket file away when it stopped, so the path is free for an
    // ordinary file that listen() must refuse to replace.
    ASSERT_TRUE(TestSupport::writeFile(path, "user data"));
    UnixSocketServer blocked(path, &second);
    EXPECT_FALSE(blocked.listen(10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a socket"))) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("user data"));
    QFile::remove(path);
}

TEST(UnixSocketServer, MakesTheSocketFile0600InA0700Folder)
{
    struct Case {
        const char* name;
        bool folderExists;
    } const cases[] = {{"folder missing", false}, {"folder open to others", true}};
    // Both starts must end in the same modes: with no folder the server has to create it, and with
    // one at 0755 it has to narrow it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Paths::runtimeDirectory();
        QDir(folder).removeRecursively();
        if (c.folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        ServerRecorder recorder;
        UnixSocketServer server(socketPath(QStringLiteral("search_socket")), &recorder);
        // With an empty mask, a folder or file made with default modes would be open to others.
        // The old mask is restored before the first assertion, so a failure does not leave it
        // changed for later tests.
        const mode_t oldMask = ::umask(0); // the mode must not depend on the process's umask
        QString error;
        const bool listening = server.listen(10, &error);
        ::umask(oldMask);
        ASSERT_TRUE(listening) << error.toStdString();

        const mode_t folderMode = modeOf(folder);
        EXPECT_TRUE(S_ISDIR(folderMode));
        EXPECT_EQ(folderMode & 07777, 0700u);
        const mode_t socketMode = modeOf(server.path());
        EXPECT_TRUE(S_ISSOCK(socketMode));
        EXPECT_EQ(socketMode & 07777, 0600u);
    }
}

TEST(UnixSocketServer, RefusesAPeerOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's identity needs root";
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("guarded")), &recorder);
    ASSERT_TRUE(server.listen(10));
    // The path is encoded before the fork, because the child may not allocate memory: another
    // thread could have held the allocator's lock when the process was copied.
    const QByteArray path = QFile::encodeName(server.path());

    // The child becomes user 65534 but keeps the right to pass file permissions, so that it gets past the
    // 0700 folder and the 0600 file and reaches the credential check itself. Only system calls after fork.
    enum ChildExit { Refused = 0, Served = 1, NoIdentity = 2, NoConnection = 3 };
    // The child leaves through _exit() on each path, so no destructor of its copied objects runs.
    // A normal exit could take the parent's socket file with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // The order matters: PR_SET_KEEPCAPS must come before the user change or the permitted
        // capabilities are lost, and the groups must change while the process is still root. The
        // raw system calls act on the calling thread alone, without the C library's work to bring
        // other threads along.
        if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::syscall(SYS_setgroups, 0, nullptr) != 0
            || ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0
            || ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0 || ::geteuid() != nobody)
            ::_exit(NoIdentity);
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the capability interface uses two 32-bit words per set, hence the array of
        // two. The wanted capability is below 32 and so sits in the first.
        __user_cap_data_struct caps[2] {};
        if (::syscall(SYS_capget, &header, caps) != 0)
            ::_exit(NoIdentity);
        // Leaving user 0 clears the effective set even when the permitted one is kept, so the
        // capability has to be raised again before it counts.
        caps[0].effective |= 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &header, caps) != 0)
            ::_exit(NoIdentity);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(NoConnection);
        ::send(fd, "intruder", 8, MSG_NOSIGNAL);
        pollfd wait = {fd, POLLIN, 0};
        // A closed connection makes the descriptor readable too. If nothing happens for five
        // seconds the connection was left open, which counts as served.
        if (::poll(&wait, 1, 5000) != 1)
            ::_exit(Served);
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? Refused : Served);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A container may deny the identity change even to root. That says nothing about the server,
    // so the test is skipped instead of failed.
    if (WEXITSTATUS(status) == NoIdentity)
        GTEST_SKIP() << "this machine does not let the test take another user's identity";
    ASSERT_NE(WEXITSTATUS(status), NoConnection) << "the child could not reach the socket";
    EXPECT_EQ(WEXITSTATUS(status), Refused) << "the connection of another user must be closed at once";

    // The log line is polled for, as it is written on the server's side and need not be there yet
    // when the child exits.
    EXPECT_TRUE(TestSupport::waitUntil([] { return TestSupport::logContains(QStringLiteral("refused a client of user 65534")); }));
    EXPECT_EQ(recorder.callCount(), 0u) << "nothing of the refused peer reaches the delegate";

    UnixSocketClient own(server.path());
    ASSERT_TRUE(own.connect());
    EXPECT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 1; })) << "own user still served";
}

TEST(UnixSocketServer, StopWithConnectedClientsReturnsPromptlyAndRemovesTheFile)
{
    ServerRecorder recorder;
    auto server = std::make_unique<UnixSocketServer>(socketPath(QStringLiteral("stopping")), &recorder);
    ASSERT_TRUE(server->listen(10));
    const QString path = server->path();

    ClientRecorder listeners[4];
    std::vector<std::unique_ptr<UnixSocketClient>> clients;
    for (ClientRecorder& listener : listeners) {
        clients.push_back(std::make_unique<UnixSocketClient>(path, &listener));
        ASSERT_TRUE(clients.back()->connect());
    }
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 4; }));
    // One raw client that never reads, so a send to it blocks once its buffer is full.
    const int deaf = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    ASSERT_EQ(::connect(deaf, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 5; }));
    // Four clients were recorded before the raw one connected, so the last entry is the raw one.
    const QString deafID = recorder.acceptedClients().back();
    // The block is 8 MiB, far more than a socket buffer takes by default, and the other end never
    // reads. The send therefore has to wait and can run only on a thread of its own.
    auto blockedSend = std::async(std::launch::async, [&] { return server->send(deafID, QByteArray(8 << 20, 'x')); });
    EXPECT_EQ(blockedSend.wait_for(300ms), std::future_status::timeout) << "the send should be waiting for room";

    const size_t callsBefore = recorder.callCount();
    // Stopping runs aside so that its duration can be checked while a send is still blocked and
    // five clients are connected.
    auto stopped = std::async(std::launch::async, [&] { server->stop(); });
    ASSERT_EQ(stopped.wait_for(3s), std::future_status::ready) << "stop() must not wait for clients or sends";
    EXPECT_EQ(blockedSend.wait_for(1s), std::future_status::ready);
    // The interrupted send must return false, since only part of its block can have gone out.
    EXPECT_FALSE(blockedSend.get());
    EXPECT_FALSE(QFileInfo::exists(path)) << "the socket file is removed";
    EXPECT_FALSE(server->isListening());
    for (ClientRecorder& listener : listeners)
        EXPECT_TRUE(listener.waitForDisconnect()) << "clients see the end of the connection";
    // The disconnects caused by stop() itself are not reported to the delegate. A delegate
    // therefore cannot count on one disconnect for each accepted client.
    EXPECT_EQ(recorder.callCount(), callsBefore) << "nothing is reported after or because of stop()";
    EXPECT_FALSE(server->send(recorder.acceptedClients().front(), "late"));
    server.reset();
    ::close(deaf);
}

TEST(UnixSocketServer, CanBeStoppedFromItsOwnCallback)
{
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("selfstop")), &recorder);
    std::atomic<bool> stopReturned = false;
    // The callback runs on the thread that reads from this client. If stop() waited for that
    // thread to end it would wait for itself, and the flag would never be set.
    recorder.onData = [&](UnixSocketServer& s, const QByteArray&, const QString&) {
        s.stop();
        stopReturned = true;
    };
    ASSERT_TRUE(server.listen(10));
    UnixSocketClient client(server.path());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.send("quit"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stopReturned.load(); }));
    EXPECT_FALSE(QFileInfo::exists(server.path()));
}

TEST(UnixSocketClient, ConnectAnswersFalseWithAReason)
{
    ASSERT_TRUE(Paths::ensureRuntimeDirectory());
    const QString stale = socketPath(QStringLiteral("stale_for_client"));
    leaveStaleSocket(stale);
    // A listening socket that never accepts and has room for one waiting connection only.
    const QString full = socketPath(QStringLiteral("full"));
    const int fullServer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, QFile::encodeName(full).constData(), QFile::encodeName(full).size());
    ASSERT_EQ(::bind(fullServer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0, Linux still queues one connection. The client below takes that place
    // and keeps it while it lives, so the next one finds the queue full.
    ASSERT_EQ(::listen(fullServer, 0), 0);
    UnixSocketClient waiting(full);
    ASSERT_TRUE(waiting.connect(500)) << "the first connection waits in the queue";

    // Each case names a part of the expected message, so the causes must stay distinguishable in
    // the text. The third name has 120 characters, more than the 108 bytes of sun_path even
    // without the folder.
    struct Case {
        const char* name;
        QString path;
        const char* reason;
    } const cases[] = {
        {"no socket file", socketPath(QStringLiteral("absent")), "no socket"},
        {"stale socket file", stale, "nobody listens"},
        {"path too long", socketPath(QString(120, QLatin1Char('s'))), "too long"},
        {"queue full", full, "did not take the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRecorder recorder;
        UnixSocketClient client(c.path, &recorder);
        QString error;
        // The limit of 300 ms matters for the full queue, where the connection neither succeeds
        // nor is refused and would otherwise wait on.
        EXPECT_FALSE(client.connect(300, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(client.send("lost"));
    }
    ::close(fullServer);
}

TEST(UnixSocketClient, ReportsTheServerGoingAwayAndConnectsAgain)
{
    const QString path = socketPath(QStringLiteral("restart"));
    ClientRecorder listener;
    // The client outlives the first server, which ends with the block below, and is then used
    // again for the second.
    UnixSocketClient client(path, &listener);
    {
        ServerRecorder recorder;
        UnixSocketServer server(path, &recorder);
        ASSERT_TRUE(server.listen(10));
        ASSERT_TRUE(client.connect());
        EXPECT_TRUE(client.isConnected());
        QString error;
        // A second connect() is refused instead of replacing the connection. The server still
        // records exactly one client afterwards.
        EXPECT_FALSE(client.connect(300, &error)) << "connected already";
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.accepted.size() == 1; }));
    }
    // Once the disconnect has been reported, the client must already count as not connected,
    // because the next checks do not wait.
    ASSERT_TRUE(listener.waitForDisconnect());
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.send("nobody"));
    EXPECT_FALSE(listener.calledOnMainThread);

    ServerRecorder recorder;
    UnixSocketServer server(path, &recorder);
    ASSERT_TRUE(server.listen(10));
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.send("back"));
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.fragments.size() == 1; }));
    EXPECT_EQ(recorder.bytesFrom(recorder.firstSender()), QByteArray("back"));
}

TEST(UnixSocketClient, QueuedWritesGoOutWholeAndInOrder)
{
    ServerRecorder recorder;
    UnixSocketServer server(socketPath(QStringLiteral("ordered")), &recorder);
    ASSERT_TRUE(server.listen(10));

    QByteArray expected;
    // The counter and the expected bytes are declared outside the block, since the completion
    // callbacks may still run while the client is being destroyed.
    std::atomic<int> completed = 0;
    {
        auto client = std::make_unique<UnixSocketClient>(server.path());
        ASSERT_TRUE(client->connect());
        for (int n = 0; n < 200; ++n) {
            // Each block differs in number, letter and length, so a lost, split or swapped one
            // changes the whole: n = 5 gives "5:fffff" and n = 27 gives "27:" followed by 27 times
            // 'b', both ending in a line feed.
            const QByteArray block = QByteArray::number(n) + ':' + QByteArray(n % 300, 'a' + n % 26) + '\n';
            expected += block;
            client->sendAsync(block, [&](bool sent) { completed += sent ? 1 : 0; });
        }
        // Destroyed at once: what was queued still goes out.
    }
    // The client may be gone before the server accepts it. The kernel keeps the connection and its
    // bytes in the queue, so they are still delivered.
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.accepted.empty(); }));
    const QString id = recorder.acceptedClients().front();
    ASSERT_TRUE(recorder.waitForBytes(id, expected.size()));
    EXPECT_EQ(recorder.bytesFrom(id), expected);
    // The count is read without waiting, so the callbacks for the queued blocks must have run by
    // the time the client's destructor returns.
    EXPECT_EQ(completed.load(), 200);
    expectFragmentsOfAtMost256(recorder.fragmentsOf(id));

    UnixSocketClient closed(server.path());
    ASSERT_TRUE(closed.connect());
    closed.close();
    std::promise<bool> outcome;
    // The callback must come even though nothing can be sent, or a caller waiting for the outcome
    // would hang. The wait below is limited to show that as a failure.
    closed.sendAsync("after close", [&](bool sent) { outcome.set_value(sent); });
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(result.get()) << "a block queued on a closed client is not sent";
}

} // namespace
