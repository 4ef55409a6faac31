// The installer program as Dorvane starts it, on temporary folders: the install swapped for the new
// version only once the client's bus name is free, the old install kept and started again when the copy
// fails, a missing install filled, and arguments it must refuse leaving everything as it was.
#include "platform/UpdateImage.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Looked up next to the running test executable, so the installer has to be built into the same
// folder.
QString replantor() { return QCoreApplication::applicationDirPath() + "/Replantor"; }

// An install tree whose bin/Dorvane appends its tree's name to the mark file when started.
void makeTree(const QString& folder, const QString& name)
{
    // An ASSERT_ that fails returns from makeTree only; the caller carries on with the failure
    // recorded.
    ASSERT_TRUE(QDir().mkpath(folder + "/bin"));
    // The script finds the mark file through its environment, which start() sets and a program
    // launched by the installer inherits. It appends, so a second start would add a second line
    // and the exact comparisons with marks() would fail.
    ASSERT_TRUE(TestSupport::writeFile(folder + "/bin/Dorvane",
                                       QStringLiteral("#!/bin/sh\necho %1 >> \"$REPLANTOR_TEST_MARK\"\n").arg(name).toUtf8()));
    // Adds the execute bit to whatever permissions the file already has; without it the script
    // could not be started as a program.
    QFile::setPermissions(folder + "/bin/Dorvane", QFile::permissions(folder + "/bin/Dorvane") | QFile::ExeOwner);
    ASSERT_TRUE(QDir().mkpath(folder + "/share/dorvane"));
    // The file's name tells the trees apart afterwards: old.txt or new.txt below the install path
    // shows which version lies there.
    ASSERT_TRUE(TestSupport::writeFile(folder + "/share/dorvane/" + name + ".txt", name.toUtf8()));
    // The target is relative to the link's own folder, so share/dorvane/../../bin/Dorvane still
    // leads to the tree's own program after the tree is moved or copied elsewhere.
    ASSERT_TRUE(QFile::link("../../bin/Dorvane", folder + "/share/dorvane/program-link"));
}

// The first three paths are the installer's arguments in this order; mark reaches the started
// program through the environment instead.
struct UpdatePaths {
    QString install;
    QString support;
    QString archive;
    QString mark;
};

class ReplantorTest : public ::testing::Test {
protected:
    // With withInstall false the install path is only named, not created.
    UpdatePaths prepare(const QString& installName, bool withInstall = true)
    {
        UpdatePaths run;
        run.install = scratch.filePath(installName);
        if (withInstall)
            makeTree(run.install, "old");
        UpdateImage::ejectDorvaneRelevantMountDisk();
        // The new version has to lie below the staging root: refusedArgumentsTouchNothing passes
        // an equally complete tree from another folder and expects exit code 2.
        const QString staging = UpdateImage::stagingRoot() + "/Dorvane-test";
        run.support = staging + "/Dorvane";
        makeTree(run.support, "new");
        // The name holds a space, and the content is plain text, not a real archive: the new
        // version is already unpacked in support, and the tests look only at whether this file
        // still exists.
        run.archive = scratch.filePath("update 1.tar.gz");
        TestSupport::writeFile(run.archive, "archive");
        run.mark = scratch.filePath("mark");
        QFile::remove(run.mark);
        return run;
    }

    // The caller owns the returned process. It gets the full system environment plus the mark
    // path, so it reaches the same session bus as the test.
    QProcess* start(const QStringList& arguments, const UpdatePaths& run)
    {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("REPLANTOR_TEST_MARK", run.mark);
        process->setProcessEnvironment(environment);
        // The arguments go to the program as a list with no shell between, so quotes and spaces
        // arrive unchanged.
        process->start(replantor(), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // Gives -1 for a crash, which no expected code equals: the tests expect 0 after a swap, 1
    // after a failed copy and 2 for refused arguments.
    int runToEnd(const QStringList& arguments, const UpdatePaths& run)
    {
        std::unique_ptr<QProcess> process(start(arguments, run));
        EXPECT_TRUE(process->waitForFinished(60000));
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // The started program runs on its own and may write its mark after the installer has ended,
    // hence the wait. Trimming drops the newline that echo adds.
    static QString marks(const UpdatePaths& run)
    {
        TestSupport::waitUntil([&] { return QFileInfo::exists(run.mark); }, 20000);
        return QString::fromUtf8(TestSupport::readFile(run.mark)).trimmed();
    }

    // Hidden entries are listed too, so a leftover folder whose name starts with a dot would also
    // show up.
    static QStringList siblings(const UpdatePaths& run) { return QDir(QFileInfo(run.install).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    static void expectSwapped(const UpdatePaths& run)
    {
        EXPECT_TRUE(QFileInfo::exists(run.install + "/share/dorvane/new.txt"));
        EXPECT_FALSE(QFileInfo::exists(run.install + "/share/dorvane/old.txt"));
        // isSymLink() looks at the entry itself, so a copy that followed the link and wrote a
        // regular file would fail here.
        EXPECT_TRUE(QFileInfo(run.install + "/share/dorvane/program-link").isSymLink()) << "links stay links";
        // Exactly "new" means that the new program was started once and the old one not at all.
        EXPECT_EQ(marks(run), "new");
        EXPECT_FALSE(QFileInfo::exists(run.archive));
        EXPECT_TRUE(QDir(UpdateImage::stagingRoot()).isEmpty());
    }

    TestSupport::ScratchFolder scratch;
};

} // namespace

TEST_F(ReplantorTest, swapsTheInstallAtPathsAShellWouldMisread)
{
    // In a shell command line $HOME would be expanded, `id` run and the quotes removed. The fourth
    // argument must not change the outcome.
    const UpdatePaths run = prepare(QStringLiteral("my \"install\" $HOME `id` 'x'"));
    EXPECT_EQ(runToEnd({run.install, run.support, run.archive, "ignored fourth"}, run), 0);
    expectSwapped(run);
    EXPECT_EQ(siblings(run), QStringList({"mark", QFileInfo(run.install).fileName()}))
        << "nothing is left beside the install: " << siblings(run).join('|').toStdString();
}

TEST_F(ReplantorTest, fillsAMissingInstall)
{
    const UpdatePaths run = prepare("install", false);
    EXPECT_EQ(runToEnd({run.install, run.support, run.archive}, run), 0);
    expectSwapped(run);
}

TEST_F(ReplantorTest, aFailedCopyKeepsAndStartsTheOldInstall)
{
    const UpdatePaths run = prepare("install");
    // A named pipe is neither a regular file, a folder nor a link; placed in the new tree, it
    // makes the copy fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(run.support + "/pipe").constData(), 0600), 0);
    EXPECT_EQ(runToEnd({run.install, run.support, run.archive}, run), 1);
    EXPECT_TRUE(QFileInfo::exists(run.install + "/share/dorvane/old.txt"));
    EXPECT_FALSE(QFileInfo::exists(run.install + "/share/dorvane/new.txt"));
    EXPECT_EQ(marks(run), "old");
    // No partial copy stays beside the install, and the archive is kept, unlike after a successful
    // swap.
    EXPECT_EQ(siblings(run), QStringList({"install", "mark", "update 1.tar.gz"}));
}

TEST_F(ReplantorTest, waitsUntilTheClientLetsItsBusNameGo)
{
    const UpdatePaths run = prepare("install");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The test process itself plays the running client by owning the name before the installer
    // starts.
    ASSERT_TRUE(bus.registerService("com.valcrest.dorvane"));
    std::unique_ptr<QProcess> process(start({run.install, run.support, run.archive}, run));
    // Well past the first 2 seconds: still waiting, nothing changed.
    EXPECT_FALSE(process->waitForFinished(4500));
    EXPECT_TRUE(QFileInfo::exists(run.install + "/share/dorvane/old.txt"));
    EXPECT_FALSE(QFileInfo::exists(run.mark));

    ASSERT_TRUE(bus.unregisterService("com.valcrest.dorvane"));
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), 0);
    expectSwapped(run);
}

TEST_F(ReplantorTest, refusedArgumentsTouchNothing)
{
    const UpdatePaths run = prepare("install");
    const QString folderWithoutProgram = scratch.filePath("plain");
    QDir().mkpath(folderWithoutProgram);
    // A prefix other programs share, such as ~/.local, is never swapped whole.
    const QString sharedPrefix = scratch.filePath("prefix");
    makeTree(sharedPrefix, "old");
    // This tree does have bin/Dorvane, so the second application's folder is what has to cause the
    // refusal.
    QDir().mkpath(sharedPrefix + "/share/other-application");
    const QString outsideStaging = scratch.filePath("elsewhere");
    makeTree(outsideStaging, "new");
    // From the third case on, one argument is wrong and the other two are valid, so each refusal
    // can be traced to that argument. The cases share one set of paths, which works because each
    // must leave everything in place.
    const QList<QPair<const char*, QStringList>> cases = {
        {"no arguments", {}},
        {"two arguments", {run.install, run.support}},
        {"relative install", {"install", run.support, run.archive}},
        {"the root", {"/", run.support, run.archive}},
        {"the home folder", {QDir::homePath(), run.support, run.archive}},
        {"above the home folder", {QFileInfo(QDir::homePath()).path(), run.support, run.archive}},
        {"a folder without bin/Dorvane", {folderWithoutProgram, run.support, run.archive}},
        {"a shared prefix", {sharedPrefix, run.support, run.archive}},
        {"a new version outside the staging", {run.install, outsideStaging, run.archive}},
        {"a folder as the archive", {run.install, run.support, folderWithoutProgram}},
    };
    for (const auto& [what, arguments] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(runToEnd(arguments, run), 2);
        EXPECT_TRUE(QFileInfo::exists(run.install + "/share/dorvane/old.txt"));
        EXPECT_TRUE(QFileInfo::exists(run.support + "/share/dorvane/new.txt"));
        EXPECT_TRUE(QFileInfo::exists(run.archive));
        EXPECT_FALSE(QFileInfo::exists(run.mark));
        EXPECT_TRUE(QDir(folderWithoutProgram).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(sharedPrefix + "/share/dorvane/old.txt"));
    }
}
