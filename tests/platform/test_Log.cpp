/*
 * Checks Log by what arrives at its outputs, the log file and standard error. Each test line
 * carries a tag, a writer, an index and a long padding, so that strict patterns can tell whole
 * lines from torn ones and the indices show what is lost. Two tests run this program again as a
 * child: the LogChild tests at the end play that part, chosen by the role, with the number of
 * lines as argument. The parent waits for the child to end before it judges the lines.
 */
#include "platform/Log.h"
#include "tests/platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Makes each line more than 300 characters long, and marks a torn-off piece that has lost its tag.
const QString kPadding(300, QLatin1Char('x'));

// Every line of the log file that mentions the tag must be exactly "<stamp> <ident>[<pid>]: NOTE:<tag> <writer>
// <index> <padding>"; answers the indices seen per writer.
QHash<QString, QSet<int>> wholeLinesOf(const QString& tag, int* tornLines)
{
    // Tag and padding go into the pattern as they are, so they must hold no characters with a
    // special meaning in regular expressions.
    const QRegularExpression whole(QStringLiteral("^\\S+ \\S+\\[\\d+\\]: NOTE:%1 (\\S+) (\\d+) %2$").arg(tag, kPadding));
    QHash<QString, QSet<int>> seen;
    *tornLines = 0;
    // The run of x catches the rear part of a torn line, which no longer holds the tag. A whole
    // line with this padding but another tag would count as torn too.
    for (const QString& line : TestSupport::logLines()) {
        if (!line.contains(tag) && !line.contains(QLatin1String("xxxxxxxxxx")))
            continue;
        const QRegularExpressionMatch match = whole.match(line);
        if (!match.hasMatch()) {
            ++*tornLines;
            continue;
        }
        // A set keeps each index once, so its size tells how many different lines arrived; a line
        // written twice goes unnoticed.
        seen[match.captured(1)].insert(match.captured(2).toInt());
    }
    return seen;
}

void writeLines(const QString& tag, const QString& writer, int count)
{
    for (int i = 0; i < count; ++i)
        Log::write(QStringLiteral("NOTE:%1 %2 %3 %4").arg(tag, writer).arg(i).arg(kPadding));
}

} // namespace

TEST(Log, LineReachesTheLogFileWithTimeProgramAndProcess)
{
    // The text mixes Chinese and Latin letters, so characters damaged on the way to the file fail
    // the test as well.
    Log::write(QStringLiteral("NOTE:登录成功 reached the file"));
    const QStringList lines = TestSupport::logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* \\S+\\[%1\\]: NOTE:登录成功 reached the file$")
            .arg(QCoreApplication::applicationPid()))))
        << lines.last().toStdString();
}

// Lines written together come out in their order, each a record of its own with time, program and process.
TEST(Log, LinesWrittenTogetherAreWholeRecordsInOrder)
{
    Log::writeLines({QStringLiteral("READ first of two"), QStringLiteral("0+++1"), QStringLiteral("third")});
    const QStringList lines = TestSupport::logLines();
    ASSERT_GE(lines.size(), 3);
    const QStringList texts{QStringLiteral("READ first of two"), QStringLiteral("0+++1"), QStringLiteral("third")};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The file may hold earlier lines, so the texts are matched against its end: with 10 lines
        // and 3 texts, i = 0 looks at index 7.
        const QString& line = lines[lines.size() - texts.size() + i];
        // The escape is needed for "0+++1", whose plus signs would otherwise be read as
        // repetition.
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\S+ \\S+\\[%1\\]: %2$")
                                                         .arg(QCoreApplication::applicationPid())
                                                         .arg(QRegularExpression::escape(texts[i])))))
            << line.toStdString();
    }
}

TEST(Log, WarringNamesTheFunctionAndTheFileLine)
{
    // The macro must stay on the very next line, since the expected number is this line's plus
    // one. TestBody is the function that googletest makes of a TEST.
    const int line = __LINE__ + 1;
    DV_WARRING(QStringLiteral("store save failed"));
    EXPECT_TRUE(TestSupport::logLines().last().endsWith(
        QStringLiteral("WARRING:store save failed TestBody test_Log.cpp:%1").arg(line)))
        << TestSupport::logLines().last().toStdString();
}

TEST(Log, LinesFromSeveralThreadsAndProcessesStayWhole)
{
    constexpr int kLines = 300;
    // Started before the threads, so that both processes can write to the file at the same time.
    auto child = ChildProcess::start(QStringLiteral("LogChild.WriteLines"), QStringLiteral("log"),
                                     QString::number(kLines));
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([t] { writeLines(QStringLiteral("interleave"), QStringLiteral("thread%1").arg(t), kLines); });
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();

    int torn = 0;
    const auto seen = wholeLinesOf(QStringLiteral("interleave"), &torn);
    EXPECT_EQ(torn, 0);
    ASSERT_EQ(seen.size(), 7); // six threads and the child process
    // Each of the seven writers must show 300 different indices, 2100 lines in all.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value().size(), kLines) << it.key().toStdString();
}

namespace {

bool systemLogTakesConnections()
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
    // Connecting a datagram socket sends nothing. It succeeds only if a socket of that kind is
    // bound at the path, which /dev/null is not.
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

TEST(Log, WithoutASystemLogTheLinesGoToStandardErrorWhole)
{
    // Where a system log listens, the child gets a private mount table in which /dev/log takes no
    // connection; without one (a container, a bare build machine) it runs as it is.
    QStringList launcher;
    // After the script, sh takes the next word as its own name, here the last "sh", so "$@" is
    // just the test program and its filter. The exec puts the child in the shell's place, and its
    // exit status reaches the parent.
    if (systemLogTakesConnections())
        launcher = {QStringLiteral("unshare"), QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind /dev/null /dev/log && exec \"$@\""), QStringLiteral("sh")};
    constexpr int kLines = 50;
    auto child = ChildProcess::startUnder(launcher, QStringLiteral("LogChild.WriteLinesWithoutLogFile"),
                                          QStringLiteral("stderr"), QString::number(kLines),
                                          {QStringLiteral("DORVANE_LOG_FILE=")});
    const bool finished = ChildProcess::finishedCleanly(*child);
    const QString errors = QString::fromUtf8(child->readAllStandardError());
    // Where the launcher itself fails, its name shows up in the errors, and the test is skipped.
    // Other failures of the child still fail the test.
    if (!finished && !launcher.isEmpty() && errors.contains(QLatin1String("unshare")))
        GTEST_SKIP() << "the system log cannot be hidden here: " << errors.toStdString();
    ASSERT_TRUE(finished) << ChildProcess::output(*child).toStdString() << errors.toStdString();

    const QRegularExpression whole(QStringLiteral("^\\S+ \\S+\\[\\d+\\]: NOTE:fallback (\\d+) %1$").arg(kPadding));
    QSet<int> seen;
    int others = 0;
    // Standard error may carry unrelated messages, so a line that does not match counts against
    // the test only if it holds the tag.
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = whole.match(line);
        if (match.hasMatch())
            seen.insert(match.captured(1).toInt());
        else if (line.contains(QLatin1String("fallback")))
            ++others;
    }
    EXPECT_EQ(seen.size(), kLines);
    EXPECT_EQ(others, 0) << errors.toStdString();
    // The lines opened no descriptor of their own (no socket per line).
    EXPECT_TRUE(ChildProcess::output(*child).contains(QStringLiteral("CHILD:descriptors unchanged")))
        << ChildProcess::output(*child).toStdString();
}

// ---- the child's side (skipped in a normal run) ----

TEST(LogChild, WriteLines)
{
    if (ChildProcess::role() != QStringLiteral("log"))
        GTEST_SKIP() << "runs only as the child of another test";
    // Uses the same tag as the parent's threads, so the parent finds "child" as one more writer
    // among them.
    writeLines(QStringLiteral("interleave"), QStringLiteral("child"), ChildProcess::argument().toInt());
}

TEST(LogChild, WriteLinesWithoutLogFile)
{
    if (ChildProcess::role() != QStringLiteral("stderr"))
        GTEST_SKIP() << "runs only as the child of another test";
    Log::write(QStringLiteral("NOTE:fallback 0 %1").arg(kPadding));
    const int before = openDescriptors();
    for (int i = 1; i < ChildProcess::argument().toInt(); ++i)
        Log::write(QStringLiteral("NOTE:fallback %1 %2").arg(i).arg(kPadding));
    if (openDescriptors() == before)
        ChildProcess::tell(QStringLiteral("descriptors unchanged"));
}
