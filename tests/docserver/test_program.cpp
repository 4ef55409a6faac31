// The docserver program, run out of process as the demo and the volume tests run it.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/SecretFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

const QString program = QStringLiteral(DOCSERVER_PROGRAM);

// A missing file, unreadable JSON or a top level that is no object all give an empty object, so
// later lookups yield default values.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

// Two runs share the data folder: the first applies the seed and sets demo's password, the second
// gets no seed and must serve the account it finds there.
TEST(Program, ServesFromItsDataFolderAndStopsCleanlyOnSigterm)
{
    TestSupport::ScratchFolder folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString seed = folder.filePath(QStringLiteral("seed.json"));
    TestSupport::writeFile(seed, R"({"accounts": [{"account": "demo", "name": "Demo"}],
        "libraries": [{"doctype": "userdoc", "docname": "Demo", "owner": "demo"}]})");

    // The seed names no password; it is set from standard input.
    QProcess setPassword;
    setPassword.start(program, {QStringLiteral("--data"), data, QStringLiteral("--seed"), seed, QStringLiteral("--set-password"),
                                QStringLiteral("demo")});
    ASSERT_TRUE(setPassword.waitForStarted());
    setPassword.write("demo-pw\n");
    setPassword.closeWriteChannel();
    ASSERT_TRUE(setPassword.waitForFinished(20000));
    EXPECT_EQ(setPassword.exitCode(), 0) << setPassword.readAllStandardError().toStdString();

    QProcess server;
    // Port 0 lets the system pick free ports, so the real numbers have to be read from
    // endpoint.json.
    server.start(program, {QStringLiteral("--data"), data, QStringLiteral("--auth-port"), QStringLiteral("0"),
                           QStringLiteral("--file-port"), QStringLiteral("0")});
    ASSERT_TRUE(server.waitForStarted());
    const QString endpointPath = data + QStringLiteral("/endpoint.json");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(endpointPath); }, 20000))
        << server.readAllStandardError().toStdString();
    const QJsonObject endpoint = readJson(endpointPath);
    // Ties the endpoint file to this process and not to the earlier run on the same folder.
    EXPECT_EQ(endpoint.value(QStringLiteral("pid")).toInteger(), server.processId());
    const QString ca = endpoint.value(QStringLiteral("caFile")).toString();
    const QString auth = QStringLiteral("https://127.0.0.1:%1").arg(endpoint.value(QStringLiteral("authPort")).toInt());
    const QString file = QStringLiteral("https://127.0.0.1:%1").arg(endpoint.value(QStringLiteral("filePort")).toInt());

    // The sign-in takes the password encrypted with the server's public key, which the endpoint
    // file supplies.
    const QByteArray password = encryptPassword(endpoint.value(QStringLiteral("publicKey")).toString(), "demo-pw");
    const Reply signIn = post(auth, QStringLiteral("/v1/auth1?method=getnew"),
                              R"({"account": "demo", "password": ")" + password + R"("})", ca);
    EXPECT_EQ(signIn.status, 200) << signIn.body.toStdString();

    // Faults are injected from outside through the admin endpoint.
    const QByteArray secret =
        SecretFile::read(endpoint.value(QStringLiteral("adminSecretFile")).toString()).value_or(QByteArray()).trimmed();
    // The fault has errcode 503000, so the next ping answers 503. It is used up by that one
    // request, and the ping after it answers 200.
    const Reply added = post(file, QStringLiteral("/v1/admin?method=addfault"), R"({"target": "ping", "kind": "error", "errcode": 503000})",
                             ca, {{"X-Dorvane-Admin", secret}});
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(post(file, QStringLiteral("/v1/ping"), {}, ca).status, 503);
    EXPECT_EQ(post(file, QStringLiteral("/v1/ping"), {}, ca).status, 200);

    // terminate sends SIGTERM. A process that the signal itself ends would be reported as
    // CrashExit, so NormalExit below shows that the program handled it and shut down on its own.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(endpointPath));
}

TEST(Program, RefusesAPortInUseAndMissingArguments)
{
    TestServer busy;
    TestSupport::ScratchFolder folder;
    QProcess server;
    // busy keeps its auth port for the whole test. The file port is 0, so the auth port is the one
    // that clashes.
    server.start(program, {QStringLiteral("--data"), folder.filePath(QStringLiteral("data")), QStringLiteral("--auth-port"),
                           QString::number(busy.server().authPort()), QStringLiteral("--file-port"), QStringLiteral("0")});
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.readAllStandardError().contains("cannot listen"));

    QProcess noData;
    // Without --data the program has to exit by itself with status 1 instead of waiting.
    noData.start(program, {});
    ASSERT_TRUE(noData.waitForFinished(20000));
    EXPECT_EQ(noData.exitCode(), 1);
}
