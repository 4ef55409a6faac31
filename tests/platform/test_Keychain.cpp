/*
 * Stores, reads and removes secrets through Keychain, where a service and an account together name
 * one entry, and checks both the results and the reasons given for failure. The calls run in the
 * test process, from one thread or several, except where the session bus must be out of reach. For
 * that a parent test starts KeychainChild.NoBus in a process with another environment and judges
 * it by its exit and by the text it tells.
 */
#include "platform/Keychain.h"
#include "tests/platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kService = QStringLiteral("com.valcrest.dorvane.test");

// An absent secret is a successful read that yields nullopt, so only a true failure is reported
// here. EXPECT is needed because gtest's ASSERT macros work only in functions that return void;
// after a failure the caller still gets a value to compare.
std::optional<QString> readSecret(const QString& service, const QString& account)
{
    std::optional<QString> secret;
    QString error;
    EXPECT_TRUE(Keychain::read(service, account, secret, &error)) << error.toStdString();
    return secret;
}

} // namespace

TEST(Keychain, WritesReadsReplacesAndRemovesASecret)
{
    const QString account = QStringLiteral("alice");
    // The test relies on this account being absent at the start, and its removal at the end
    // restores that for the next run.
    EXPECT_EQ(readSecret(kService, account), std::nullopt);

    QString error;
    ASSERT_TRUE(Keychain::write(kService, account, QStringLiteral("first"), QStringLiteral("Dorvane"), &error))
        << error.toStdString();
    EXPECT_EQ(readSecret(kService, account), QStringLiteral("first"));

    // Same service and account as before: the write must succeed over the existing entry, and the
    // next read must give "second".
    ASSERT_TRUE(Keychain::write(kService, account, QStringLiteral("second"), QStringLiteral("Dorvane"), &error))
        << error.toStdString();
    EXPECT_EQ(readSecret(kService, account), QStringLiteral("second"));

    ASSERT_TRUE(Keychain::remove(kService, account, &error)) << error.toStdString();
    EXPECT_EQ(readSecret(kService, account), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_TRUE(Keychain::remove(kService, account, &error)) << error.toStdString();
}

TEST(Keychain, PairsAreKeptApartAndSecretsKeepEveryCharacter)
{
    const QString other = QStringLiteral("com.valcrest.dorvane.other");
    // Non-ASCII text, both kinds of quote, a tab and a semicolon would each expose a step that
    // escapes, splits or converts the secret wrongly.
    const QString awkward = QStringLiteral("密码 with spaces, quotes \" ' and a tab\t; end");
    ASSERT_TRUE(Keychain::write(kService, QStringLiteral("bob"), awkward, QStringLiteral("Dorvane")));
    // "bob2" begins with "bob", and the next entry repeats "bob" under another service. A match by
    // prefix or by account alone would mix them up.
    ASSERT_TRUE(Keychain::write(kService, QStringLiteral("bob2"), QStringLiteral("b2"), QStringLiteral("Dorvane")));
    ASSERT_TRUE(Keychain::write(other, QStringLiteral("bob"), QStringLiteral("o"), QStringLiteral("Dorvane")));

    EXPECT_EQ(readSecret(kService, QStringLiteral("bob")), awkward);
    EXPECT_EQ(readSecret(kService, QStringLiteral("bob2")), QStringLiteral("b2"));
    EXPECT_EQ(readSecret(other, QStringLiteral("bob")), QStringLiteral("o"));

    // Removal has to match the full pair as well: the two neighbours must outlive it.
    ASSERT_TRUE(Keychain::remove(kService, QStringLiteral("bob")));
    EXPECT_EQ(readSecret(kService, QStringLiteral("bob")), std::nullopt);
    EXPECT_EQ(readSecret(kService, QStringLiteral("bob2")), QStringLiteral("b2"));
    EXPECT_EQ(readSecret(other, QStringLiteral("bob")), QStringLiteral("o"));
}

TEST(Keychain, CallsFromSeveralThreadsAtOnce)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value because it changes while the thread runs. The
        // counter can be taken by reference, as the joins come before it goes out of scope.
        threads.emplace_back([&, t] {
            const QString account = QStringLiteral("thread-%1").arg(t);
            for (int i = 0; i < 5; ++i) {
                const QString value = QStringLiteral("v%1-%2").arg(t).arg(i);
                std::optional<QString> secret;
                // Each thread has an account of its own, so it must read back exactly what it
                // wrote last, for instance "v2-3" in round 3 of thread 2. The first call that
                // fails ends the round, and a round counts as one failure at most.
                if (!Keychain::write(kService, account, value, QStringLiteral("Dorvane"))
                    || !Keychain::read(kService, account, secret) || secret != value)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Keychain, WithoutABusEveryCallFailsAndSaysWhy)
{
    // The address names a socket that does not exist and is set for the child alone, so this
    // process keeps its own bus.
    auto child = ChildProcess::start(QStringLiteral("KeychainChild.NoBus"), QStringLiteral("no-bus"), {},
                                     {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")});
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child, 20000)) << ChildProcess::output(*child).toStdString();
    // A clean exit is not enough, since a skipped test exits cleanly too. The told line proves
    // that the child's checks really ran.
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("all three failed with a reason")))
        << ChildProcess::output(*child).toStdString();
}

// ---- the child's side (skipped in a normal run) ----

TEST(KeychainChild, NoBus)
{
    if (ChildProcess::role() != QStringLiteral("no-bus"))
        GTEST_SKIP() << "runs only as the child of another test";
    QString readError;
    QString writeError;
    QString removeError;
    // Starts with a value so that the check below shows a failed read clears it, and a caller
    // cannot mistake an old secret for a new one.
    std::optional<QString> secret = QStringLiteral("stale");
    EXPECT_FALSE(Keychain::read(kService, QStringLiteral("a"), secret, &readError));
    EXPECT_EQ(secret, std::nullopt);
    EXPECT_FALSE(Keychain::write(kService, QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("Dorvane"),
                                 &writeError));
    EXPECT_FALSE(Keychain::remove(kService, QStringLiteral("a"), &removeError));
    EXPECT_FALSE(readError.isEmpty());
    EXPECT_FALSE(writeError.isEmpty());
    EXPECT_FALSE(removeError.isEmpty());
    if (!readError.isEmpty() && !writeError.isEmpty() && !removeError.isEmpty())
        ChildProcess::tell(QStringLiteral("all three failed with a reason"));
    // Told last so that the parent's failure message, which prints the child's output, includes
    // the actual reason.
    ChildProcess::tell(QStringLiteral("reason: ") + readError);
}
