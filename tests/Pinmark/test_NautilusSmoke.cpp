// The module in the real Nautilus, on the test's private bus and an X display of its own (so that its
// window takes no focus from the tests on the shared display): the module is put over
// Nautilus' extension folder in a mount namespace of its own (which takes root), Nautilus opens a library
// folder of the volume, and a server speaking the disk service's framing answers. Nautilus asks for the
// items' badges and stays up while the five badges are pushed.
#include "tests/Pinmark/PinmarkFixture.h"

#include "Pinmark/PinmarkPlaces.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace PinmarkTest;

TEST(NautilusSmoke, NautilusAsksForTheBadgesOfTheVolumesItemsAndStaysUpThroughPushes)
{
    const QString nautilus = QStandardPaths::findExecutable(QStringLiteral("nautilus"));
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (nautilus.isEmpty() || unshare.isEmpty() || xvfb.isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs nautilus, Xvfb, unshare and root (for the private mount namespace)";

    // Xvfb picks a free display and names it on standard output.
    QProcess display;
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(display.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return display.canReadLine() || display.state() != QProcess::Running; }, 30000));
    const QString displayNumber = QString::fromLatin1(display.readLine()).trimmed();
    ASSERT_FALSE(displayNumber.isEmpty());
    const auto stopDisplay = qScopeGuard([&] {
        display.terminate();
        display.waitForFinished(5000);
    });

    const QString folder = QString::fromStdString(volumePath(QStringLiteral("GroupDocuments.localized/Team")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<std::string> badges = FinderSyncBadges;
    std::set<std::string> items;
    for (const std::string& badge : badges) {
        const QString item = folder + QStringLiteral("/%1.txt").arg(QString::fromStdString(badge));
        QFile file(item);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        items.insert(item.toStdString());
    }
    setEnabled(true);
    FramingServer server;
    ASSERT_TRUE(server.listening());

    QTemporaryDir extensions;
    ASSERT_TRUE(QFile::copy(QStringLiteral(PINMARK_TEST_MODULE), extensions.filePath(QStringLiteral("libdorvane-pinmark.so"))));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + displayNumber);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("mount --bind \"$0\" \"$1\" && exec \"$2\" --new-window \"$3\""),
                            extensions.path(), QStringLiteral(PINMARK_NAUTILUS_EXTENSION_DIR), nautilus, folder});
    ASSERT_TRUE(process.waitForStarted(10000));
    const auto asked = [&] {
        std::set<std::string> paths;
        for (const QVariantMap& message : server.received())
            if (message.value(QStringLiteral("method")) == QLatin1String("Icon"))
                paths.insert(message.value(QStringLiteral("path")).toString().toStdString());
        return paths;
    };
    const bool allAsked = waitUntil([&] { return process.state() == QProcess::Running && asked() == items; }, 60000);
    EXPECT_TRUE(allAsked) << "asked for " << asked().size() << " of " << items.size() << " items";

    for (const std::string& badge : badges)
        ASSERT_TRUE(server.send(iconMessage(folder.toStdString() + "/" + badge + ".txt", QString::fromStdString(badge))));
    turnFor(3000);
    EXPECT_EQ(process.state(), QProcess::Running);
    // Drawn again with their emblems, the items asked nothing more: what is kept answers them.
    EXPECT_EQ(asked(), items);

    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
