/*
 * Starts the running test binary again with a gtest filter and two environment variables, which
 * role and argument read back in the child. The child reports through tell; the parent gathers its
 * output through output, which hasTold and finishedCleanly both use. The gathered text is kept per
 * process object.
 */
#include "tests/platform/ChildProcess.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcessEnvironment>
#include <cstdio>

namespace ChildProcess {
namespace {

const char* const kRoleVariable = "DORVANE_TEST_CHILD_ROLE";
const char* const kArgumentVariable = "DORVANE_TEST_CHILD_ARGUMENT";

// Output read so far, per child (QProcess hands each byte out only once).
QHash<const QProcess*, QString>& collected()
{
    static QHash<const QProcess*, QString> output;
    return output;
}

} // namespace

QString role() { return qEnvironmentVariable(kRoleVariable); }

QString argument() { return qEnvironmentVariable(kArgumentVariable); }

std::unique_ptr<QProcess> start(const QString& filter, const QString& role, const QString& argument,
                                const QStringList& extraEnvironment)
{
    return startUnder({}, filter, role, argument, extraEnvironment);
}

std::unique_ptr<QProcess> startUnder(const QStringList& launcher, const QString& filter, const QString& role,
                                     const QString& argument, const QStringList& extraEnvironment)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), role);
    environment.insert(QString::fromLatin1(kArgumentVariable), argument);
    // Split at the first equals sign, so A=b=c sets A to b=c. These entries go in last and win
    // over the role and argument.
    for (const QString& entry : extraEnvironment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList command = launcher;
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + filter;
    // start takes the list by reference, so it sees what takeFirst left. Without a launcher the
    // program is the test binary itself.
    child->start(command.takeFirst(), command);
    // A new QProcess can get the address of a destroyed one, whose text must not count for it.
    collected().remove(child.get());
    return child;
}

void tell(const QString& text)
{
    std::printf("CHILD:%s\n", text.toUtf8().constData());
    // Standard output to a pipe is buffered, so without the flush the parent might see the line
    // only at exit.
    std::fflush(stdout);
}

QString output(QProcess& child)
{
    QString& text = collected()[&child];
    text += QString::fromUtf8(child.readAllStandardOutput());
    return text;
}

bool hasTold(QProcess& child, const QString& text)
{
    return output(child).split(QLatin1Char('\n')).contains(QStringLiteral("CHILD:") + text);
}

bool finishedCleanly(QProcess& child, int timeoutMs)
{
    const bool ended = TestSupport::waitUntil([&] { return child.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(2000);
        return false;
    }
    output(child);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace ChildProcess
