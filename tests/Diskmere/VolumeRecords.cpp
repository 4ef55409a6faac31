/*
 * Reads the disk service's records from outside: each query starts the sqlite3 tool on every store
 * found below the data home and joins the output lines. The row helpers build their SQL on that
 * query, while the alert helpers search the log lines instead. Nothing is cached, so a test can
 * poll these functions until a result appears.
 */
#include "tests/Diskmere/VolumeRecords.h"

#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>

namespace VolumeRecords {

QStringList query(const QString& sql)
{
    QStringList rows;
    QDirIterator it(Paths::dataHome(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QProcess sqlite;
        // next() also moves the iterator on, so it is called just once in each round.
        sqlite.start(QStringLiteral("sqlite3"), {it.next(), sql});
        // A store that cannot answer, for instance because it lacks the table, adds no rows and
        // does not stop the others.
        if (sqlite.waitForFinished(10000) && sqlite.exitCode() == 0) {
            for (const QString& row : QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                rows << row;
        }
    }
    return rows;
}

namespace {

QString quoted(QString text)
{
    // Inside an SQL text a quote is written twice: it's becomes it''s.
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

} // namespace

QStringList logRowsNamed(const QString& fileName)
{
    return query(QStringLiteral("SELECT fileName, opType, ifnull(error, '') FROM DVLog WHERE fileName = '%1'").arg(quoted(fileName)));
}

QStringList successRowsAt(const QString& displayPath)
{
    return query(QStringLiteral("SELECT opType FROM DVLog WHERE path = '%1' AND error IS NULL").arg(quoted(displayPath)));
}

QStringList alertTexts()
{
    static const QString prefix = QStringLiteral("NOTE: alert (automatic): ");
    QStringList texts;
    for (const QString& line : TestSupport::logLines()) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            texts << line.mid(at + prefix.size());
    }
    return texts;
}

bool waitForAlert(const QString& text, int timeoutMs)
{
    // Each poll searches the log lines again from the start, so an alert logged before this call
    // counts too.
    return TestSupport::waitUntil(
        [&] {
            for (const QString& shown : alertTexts()) {
                if (shown.startsWith(text))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

} // namespace VolumeRecords
