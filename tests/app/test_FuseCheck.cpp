// The FUSE package check at start: the real check of this machine, and stand-in check and install
// scripts among a copy of the resources, to see the prompt's answers, the wait for the installer and
// the quit after its grace.
#include "app/AppDelegate.h"
#include "platform/Paths.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The buttons as the user's language shows them.
const QString kInstall = Localization::text(LocalizationDefaultTable, QStringLiteral("现在安装"));
const QString kNotNow = Localization::text(LocalizationDefaultTable, QStringLiteral("暂不"));
// Milliseconds, handed to the delegate by launch(); the last test also measures against the grace.
constexpr int kPollMs = 200;
constexpr int kGraceMs = 1500;

// Each test runs the delegate's start against its own resource folder, in which the two FUSE
// scripts are whatever the test puts there.
class FuseCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asked for before the variable below is set, while it still names the real folder.
        const QDir real(Paths::resourceDirectory());
        for (const QString& name : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != QLatin1String("checkFuse.sh") && name != QLatin1String("autoInstallFuse.sh"))
                QFile::link(real.filePath(name), resources.filePath(name));
        }
        qputenv("DORVANE_RESOURCE_DIR", resources.path().toUtf8());
        QFile::remove(packagesFile());
        QFile::remove(installerMark());
    }
    void TearDown() override { qunsetenv("DORVANE_RESOURCE_DIR"); }

    void writeScript(const QString& name, const QByteArray& text)
    {
        ASSERT_TRUE(TestSupport::writeFile(resources.filePath(name), "#!/bin/sh\n" + text));
    }
    // The stand-in check prints what the stand-in install wrote.
    void standInCheck() { writeScript(QStringLiteral("checkFuse.sh"), "cat \"$HOME/packages\" 2>/dev/null\nexit 0\n"); }
    // The mark is made before the given commands, so it shows that the script ran whatever they
    // do.
    void standInInstall(const QByteArray& then)
    {
        writeScript(QStringLiteral("autoInstallFuse.sh"), "touch \"$HOME/installer-ran\"\n" + then);
    }
    // Has to be the same folder as $HOME in the scripts, or the tests would look in the wrong
    // place.
    static QString packagesFile() { return Paths::home() + QStringLiteral("/packages"); }
    static QString installerMark() { return Paths::home() + QStringLiteral("/installer-ran"); }

    // The timings must be set before the start uses them. The tests look at the outcome right
    // after this returns, so prompt and wait both happen inside the call.
    void launch()
    {
        delegate.setFuseTimings(kPollMs, kGraceMs);
        delegate.applicationDidFinishLaunching();
    }

    // The order matters: answers is installed before the delegate exists and removed after it is
    // gone.
    TestSupport::ScratchFolder resources;
    ButtonAnswers answers;
    AppDelegate delegate;
};

TEST_F(FuseCheck, TheInstalledPackagesLetTheStartGoOnWithoutAsking)
{
    // The real check script runs here, so this test needs the FUSE packages on the machine.
    QFile::link(QDir(QStringLiteral(DORVANE_RESOURCE_SOURCE)).filePath(QStringLiteral("checkFuse.sh")),
                resources.filePath(QStringLiteral("checkFuse.sh")));
    standInInstall("exit 0\n");
    launch();
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(installerMark()));
    EXPECT_FALSE(delegate.hasTerminated());
    EXPECT_NE(delegate.statusMenu(), nullptr);
}

TEST_F(FuseCheck, DecliningMissingPackagesQuitsBeforeAnyStatusItem)
{
    // No package list exists yet, so the check prints nothing but still exits with 0: only its
    // output tells that packages are missing.
    standInCheck();
    standInInstall("exit 0\n");
    answers.pressed = {kNotNow};
    launch();
    // Stops the test on a wrong count, as first() needs a non-empty list.
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.first().contains(QStringLiteral("FUSE"))) << answers.texts.first().toStdString();
    EXPECT_TRUE(delegate.hasTerminated());
    EXPECT_EQ(delegate.statusMenu(), nullptr);
    EXPECT_EQ(delegate.statusItem(), nullptr);
    EXPECT_FALSE(QFile::exists(installerMark()));
}

TEST_F(FuseCheck, AnInstallThatBringsThePackagesGoesOn)
{
    standInCheck();
    // The packages appear after 500 ms, longer than one 200 ms poll step, so the start has to wait
    // for them.
    standInInstall("sleep 0.5\nprintf 'fuse3\\nlibfuse3-3\\n' > \"$HOME/packages\"\n");
    answers.pressed = {kInstall};
    launch();
    EXPECT_TRUE(QFile::exists(installerMark()));
    EXPECT_FALSE(delegate.hasTerminated());
    EXPECT_NE(delegate.statusMenu(), nullptr);
}

TEST_F(FuseCheck, AnInstallerEndingWithoutThePackagesQuitsAfterTheGraceNotBefore)
{
    standInCheck();
    // Only one of the two packages arrives.
    standInInstall("printf 'fuse3\\n' > \"$HOME/packages\"\n");
    answers.pressed = {kInstall};
    QElapsedTimer clock;
    clock.start();
    launch();
    // The clock started before launch(), so this proves only the lower bound: the quit came no
    // sooner than 1500 ms.
    EXPECT_GE(clock.elapsed(), kGraceMs);
    EXPECT_TRUE(QFile::exists(installerMark()));
    EXPECT_TRUE(delegate.hasTerminated());
    EXPECT_EQ(delegate.statusMenu(), nullptr);
}

} // namespace
