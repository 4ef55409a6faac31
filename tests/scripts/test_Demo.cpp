// scripts/demo as a user runs it, twice on the same data folder: each run is stopped by a signal sent to
// the script's own process and must leave no mount, no listener and no process behind; the second run
// reads the document it shows from the cache the first run left. Both runs save a file into the volume,
// which must reach the server.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kReadyLine = "demo: press Ctrl-C to unmount and stop";
// The ranged download the demo makes itself with curl, on every run.
const QString kDemoCurlRange = QStringLiteral("bytes=65536-131071");

bool portAcceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Processes whose environment carries the marker: whatever the demo started inherits it.
QStringList processesWithEnvironment(const QByteArray& marker)
{
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric || pid.toInt() == int(::getpid()))
            continue;
        const QByteArray environment = TestSupport::readFile(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.split('\0').contains(marker))
            found.append(pid + QLatin1Char(' ') + QString::fromUtf8(TestSupport::readFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed());
    }
    return found;
}

class DemoRun {
public:
    explicit DemoRun(const QString& data) : data_(data)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DORVANE_DEMO_DATA"), data);
        environment.insert(QStringLiteral("DORVANE_BUILD_DIR"), QStringLiteral(DORVANE_BUILD_DIR));
        environment.insert(QStringLiteral("DORVANE_DEMO_BUILD"), QStringLiteral("0"));
        environment.insert(QStringLiteral("DORVANE_DEMO_LARGE_MIB"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(DORVANE_SOURCE_DIR "/scripts/demo"), {});
    }
    ~DemoRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGTERM);
            process_.waitForFinished(60000);
        }
    }

    bool waitUntilReady()
    {
        while (!output_.contains(kReadyLine)) {
            if (!process_.waitForReadyRead(180000))
                return false;
            output_ += process_.readAll();
        }
        return true;
    }

    // The object requests the server has logged so far, read through its admin method.
    QList<QJsonObject> objectRequests()
    {
        const QByteArray secret = TestSupport::readFile(data_ + QStringLiteral("/admin_secret")).trimmed();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-K"), QStringLiteral("-")});
        curl.write("url = \"https://127.0.0.1:9124/v1/admin?method=requestlog\"\nrequest = \"POST\"\ndata = \"{}\"\n"
                   "cacert = \"" + data_.toUtf8() + "/tls/ca.pem\"\nheader = \"X-Dorvane-Admin: " + secret + "\"\n");
        curl.closeWriteChannel();
        curl.waitForFinished(30000);
        QList<QJsonObject> objects;
        for (const QJsonValue& entry : QJsonDocument::fromJson(curl.readAllStandardOutput()).object().value(QStringLiteral("entries")).toArray()) {
            if (entry.toObject().value(QStringLiteral("service")).toString() == QLatin1String("object"))
                objects.append(entry.toObject());
        }
        return objects;
    }

    int stopWith(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        process_.waitForFinished(90000);
        output_ += process_.readAll();
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const QByteArray& output() const { return output_; }

private:
    QString data_;
    QProcess process_;
    QByteArray output_;
};

// Ranged object downloads other than the demo's own: blocks the volume fetched. (The upload of the file
// the demo saves sends its bytes with PUT, and the demo checks them with a plain download.)
int volumeReads(const QList<QJsonObject>& objects)
{
    int count = 0;
    for (const QJsonObject& object : objects) {
        const QString range = object.value(QStringLiteral("range")).toString();
        count += object.value(QStringLiteral("method")).toString() == QLatin1String("GET") && !range.isEmpty() && range != kDemoCurlRange ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(Demo, StopsCleanlyOnItsSignalsAndReadsWarmTheSecondTime)
{
    const TestSupport::ScratchFolder scratch;
    const QString data = scratch.filePath(QStringLiteral("demo-data"));
    const QByteArray marker = "DORVANE_DEMO_DATA=" + data.toUtf8();

    const struct {
        int signal;
        bool warm;
    } runs[] = {{SIGINT, false}, {SIGTERM, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.signal == SIGINT ? "SIGINT, first run" : "SIGTERM, second run");
        DemoRun demo(data);
        ASSERT_TRUE(demo.waitUntilReady()) << demo.output().constData();
        EXPECT_TRUE(demo.output().contains(" begins: ")) << demo.output().constData();
        // The file it saved into the volume reached the server, both times (a new document, then a new
        // revision of it).
        EXPECT_TRUE(demo.output().contains("demo: the server's document \"Design Team/Saved from the demo.txt\" holds the saved bytes"))
            << demo.output().constData();
        const int reads = volumeReads(demo.objectRequests());
        if (run.warm)
            EXPECT_EQ(reads, 0) << "the second run fetched blocks again";
        else
            EXPECT_GT(reads, 0) << "the first run read nothing through the volume";

        EXPECT_EQ(demo.stopWith(run.signal), 0) << demo.output().constData();
        EXPECT_TRUE(demo.output().contains("demo: the volume is unmounted")) << demo.output().constData();
        EXPECT_FALSE(TestSupport::readFile(QStringLiteral("/proc/self/mounts")).contains(data.toUtf8()));
        EXPECT_FALSE(portAcceptsConnections(9999));
        EXPECT_FALSE(portAcceptsConnections(9124));
        EXPECT_EQ(processesWithEnvironment(marker), QStringList());
    }
}
