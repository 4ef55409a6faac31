/*
 * Tests how a program claims a name on the session bus and how others find it, hand it arguments
 * or ask it to quit. A claim belongs to a whole process, so the other side runs as a child
 * process: a parent test starts one of the RunningApplicationChild tests with a role and an
 * argument, and the child reports back through text lines that the parent waits for. The wording
 * of those lines is therefore shared between the two sides and must change together. In a normal
 * run the child tests skip themselves.
 */
#include "platform/Dispatch.h"
#include "platform/RunningApplication.h"
#include "tests/platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using TestSupport::waitUntil;

namespace {

// This name is claimed by a child process, while the next one is claimed by the test process
// itself. Keeping them apart matters because a process can hold one name.
const QString kDiskmere = QStringLiteral("com.valcrest.Diskmere");
const QString kDorvane = QStringLiteral("com.valcrest.dorvane");

} // namespace

TEST(RunningApplication, AnotherProcessOwningTheNameIsRunningTakesArgumentsAndQuitsOnRequest)
{
    EXPECT_FALSE(RunningApplication::isRunning(kDiskmere));
    auto child = ChildProcess::start(QStringLiteral("RunningApplicationChild.ClaimAndServe"), QStringLiteral("claim"),
                                     kDiskmere);
    // Starting the child does not wait for its claim, so nothing may be asked of the name before
    // this line arrives.
    ASSERT_TRUE(waitUntil([&] { return ChildProcess::hasTold(*child, QStringLiteral("claimed")); }, 10000))
        << ChildProcess::output(*child).toStdString();
    EXPECT_TRUE(RunningApplication::isRunning(kDiskmere));

    // The list mixes a link, an option with leading dashes and non-ASCII text with a space. The
    // child joins what it received with '|', so a split, lost or reordered argument changes the
    // line expected below.
    const QStringList arguments{QStringLiteral("dorvane://open?id=42"), QStringLiteral("--service"),
                                QStringLiteral("文档 链接")};
    EXPECT_TRUE(RunningApplication::handOver(kDiskmere, arguments));
    EXPECT_TRUE(waitUntil([&] {
        return ChildProcess::hasTold(*child, QStringLiteral("handed over: ") + arguments.join(QLatin1Char('|')));
    }));

    // Asked from a worker thread, as the server client does when a session ends.
    std::atomic<int> delivered{-1};
    // The value -1 means no answer yet, 0 a refusal and 1 a delivered request, so the wait below
    // can tell a slow answer from a negative one.
    std::thread asker([&] { delivered = RunningApplication::terminate(kDiskmere) ? 1 : 0; });
    ASSERT_TRUE(waitUntil([&] { return delivered.load() >= 0; }));
    asker.join();
    EXPECT_EQ(delivered.load(), 1);
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("quit on the main thread")));
    // The name is polled because the child's exit and the bus giving up its name need not be seen
    // at the same moment.
    EXPECT_TRUE(waitUntil([&] { return !RunningApplication::isRunning(kDiskmere); }));
}

TEST(RunningApplication, NameNobodyOwnsIsNotRunningAndCannotBeAsked)
{
    const QString nobody = QStringLiteral("com.valcrest.Nobody");
    EXPECT_FALSE(RunningApplication::isRunning(nobody));
    EXPECT_FALSE(RunningApplication::terminate(nobody));
    EXPECT_FALSE(RunningApplication::handOver(nobody, {QStringLiteral("x")}));
}

TEST(RunningApplication, SecondInstanceIsRefusedAndTheFirstKeepsTheName)
{
    int quits = 0;
    QStringList handedOver;
    QString error;
    // The handlers write to locals of this test without a lock, which relies on their being run by
    // this thread's event loop.
    ASSERT_TRUE(RunningApplication::claim(
        kDorvane, [&] { ++quits; }, [&](const QStringList& arguments) { handedOver = arguments; }, &error))
        << error.toStdString();
    EXPECT_TRUE(RunningApplication::isRunning(kDorvane));

    // One name per process.
    EXPECT_FALSE(RunningApplication::claim(kDiskmere, [] {}, {}, &error));
    // The refused second claim must leave no trace: the other name stays free, and the name
    // already held stays with this process, as the checks below need.
    EXPECT_FALSE(RunningApplication::isRunning(kDiskmere));

    // A second start: refused, it hands its arguments over and asks the first one to quit.
    auto child = ChildProcess::start(QStringLiteral("RunningApplicationChild.SecondStart"),
                                     QStringLiteral("second"), kDorvane);
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("refused: ") + kDorvane
                                                  + QStringLiteral(" is owned by another process")));
    EXPECT_TRUE(RunningApplication::isRunning(kDorvane));
    // The child may be gone before its request has been handled here, so the arguments and the
    // quit count are waited for instead of read at once.
    EXPECT_TRUE(waitUntil([&] { return !handedOver.isEmpty(); }));
    EXPECT_EQ(handedOver, (QStringList{QStringLiteral("--service"), QStringLiteral("text")}));
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));

    // The handlers run from the event loop, never inside the caller's request: a call from this very
    // process is answered, then handled.
    EXPECT_TRUE(RunningApplication::terminate(kDorvane));
    // The count is still 1 after terminate() has answered true, and becomes 2 once waiting lets
    // the handler run. A handler called inside the request would make this 2 already.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(waitUntil([&] { return quits == 2; }));
}

TEST(RunningApplication, HandOverToAProgramThatTakesNoArgumentsIsRefused)
{
    // The variable makes the child claim its name with an empty hand-over handler. Handing over is
    // then refused, but the quit request still has to work, and it is what ends the child.
    auto child = ChildProcess::start(QStringLiteral("RunningApplicationChild.ClaimAndServe"), QStringLiteral("claim"),
                                     kDiskmere, {QStringLiteral("DORVANE_TEST_NO_HANDOVER=1")});
    ASSERT_TRUE(waitUntil([&] { return ChildProcess::hasTold(*child, QStringLiteral("claimed")); }, 10000))
        << ChildProcess::output(*child).toStdString();
    EXPECT_FALSE(RunningApplication::handOver(kDiskmere, {QStringLiteral("x")}));
    EXPECT_TRUE(RunningApplication::terminate(kDiskmere));
    EXPECT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
}

TEST(RunningApplication, WithoutABusNothingIsClaimedOrFound)
{
    // The bus address is changed in the child's environment alone, so the tests in this process
    // keep their own bus.
    auto child = ChildProcess::start(QStringLiteral("RunningApplicationChild.NoBus"), QStringLiteral("no-bus"), {},
                                     {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")});
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    // A skipped test also counts as success for gtest, so the message is needed to prove that the
    // child's checks ran.
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("all refused")));
}

// ---- the child's side (skipped in a normal run) ----

TEST(RunningApplicationChild, ClaimAndServe)
{
    if (ChildProcess::role() != QStringLiteral("claim"))
        GTEST_SKIP() << "runs only as the child of another test";
    bool quit = false;
    bool quitOnMain = false;
    RunningApplication::HandOverHandler onHandOver;
    if (qEnvironmentVariableIsEmpty("DORVANE_TEST_NO_HANDOVER")) {
        onHandOver = [](const QStringList& arguments) {
            ChildProcess::tell(QStringLiteral("handed over: ") + arguments.join(QLatin1Char('|')));
        };
    }
    QString error;
    ASSERT_TRUE(RunningApplication::claim(
        ChildProcess::argument(),
        [&] {
            quit = true;
            quitOnMain = Dispatch::isMainThread();
        },
        onHandOver, &error))
        << error.toStdString();
    ChildProcess::tell(QStringLiteral("claimed"));
    // The limit lets the child fail and exit by itself if no quit request comes.
    ASSERT_TRUE(waitUntil([&] { return quit; }, 8000));
    if (quitOnMain)
        ChildProcess::tell(QStringLiteral("quit on the main thread"));
}

TEST(RunningApplicationChild, SecondStart)
{
    if (ChildProcess::role() != QStringLiteral("second"))
        GTEST_SKIP() << "runs only as the child of another test";
    const QString name = ChildProcess::argument();
    QString error;
    // The parent compares this error text word for word after the prefix "refused: ", so the
    // message of claim() is part of what is tested.
    ASSERT_FALSE(RunningApplication::claim(name, [] {}, {}, &error));
    ChildProcess::tell(QStringLiteral("refused: ") + error);
    ASSERT_TRUE(RunningApplication::isRunning(name));
    ASSERT_TRUE(RunningApplication::handOver(name, {QStringLiteral("--service"), QStringLiteral("text")}));
    ASSERT_TRUE(RunningApplication::terminate(name));
}

TEST(RunningApplicationChild, NoBus)
{
    if (ChildProcess::role() != QStringLiteral("no-bus"))
        GTEST_SKIP() << "runs only as the child of another test";
    QString error;
    EXPECT_FALSE(RunningApplication::claim(kDorvane, [] {}, {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("the session bus cannot be reached"))) << error.toStdString();
    EXPECT_FALSE(RunningApplication::isRunning(kDorvane));
    EXPECT_FALSE(RunningApplication::terminate(kDorvane));
    EXPECT_FALSE(RunningApplication::handOver(kDorvane, {}));
    // EXPECT does not stop the test, so the message is held back unless each check above has
    // passed.
    if (!HasFailure())
        ChildProcess::tell(QStringLiteral("all refused"));
}
