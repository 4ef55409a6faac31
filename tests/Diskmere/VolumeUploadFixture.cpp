/*
 * Drives uploads from both ends: files are written through the mount, and the result is looked up
 * in the server's documents, in its request log and in the service's own store. Content is
 * compared by MD5, the server's digest against one computed here from the expected bytes. The
 * waiting helpers poll those lookups until they match or the time runs out. Part settings are
 * changed on the server that all tests of the program share, so tear-down puts them back.
 */
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/ContentDigests.h"
#include "docserver/DocServerOptions.h"
#include "docserver/FaultInjector.h"
#include "docserver/ServerContext.h"
#include "tests/Diskmere/VolumeRecords.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Doubles the quotes so that a file name with an apostrophe stays one SQL text.
QString quoted(QString text) { return text.replace(QLatin1Char('\''), QStringLiteral("''")); }

// The source of the part settings that TearDown restores.
const DocServerOptions defaultOptions;

} // namespace

::testing::AssertionResult VolumeUploadTest::writeThroughVolume(const QString& relative, const QByteArray& bytes)
{
    return writeFileAt(inTeam(relative), bytes);
}

::testing::AssertionResult VolumeUploadTest::writeFileAt(const QString& path, const QByteArray& bytes)
{
    const QString relative = path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ::testing::AssertionFailure() << relative.toStdString() << " cannot be opened: " << file.errorString().toStdString();
    // A short write counts as a failure as well as an error.
    if (file.write(bytes) != bytes.size())
        return ::testing::AssertionFailure() << relative.toStdString() << " cannot be written: " << file.errorString().toStdString();
    file.close();
    // QFile buffers what is written, so an error of the volume may show only when close flushes
    // the buffer; the error is therefore checked after it.
    if (file.error() != QFileDevice::NoError)
        return ::testing::AssertionFailure() << relative.toStdString() << " cannot be closed: " << file.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

std::optional<Document> VolumeUploadTest::serverDocument(const QString& relative)
{
    // The walk starts at the library's own document, which is the answer for an empty path. For
    // "a/b.txt" it looks up "a" in the library, then "b.txt" in "a"; a missing level ends it with
    // nullopt.
    std::optional<Document> at = team();
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!at)
            return std::nullopt;
        at = docServer().documents().childNamed(at->docid, name);
    }
    return at;
}

QString VolumeUploadTest::serverMd5(const QString& relative)
{
    return contentMd5(serverDocument(relative));
}

QString VolumeUploadTest::contentMd5(const std::optional<Document>& document)
{
    // A document without a stored object gives an empty text, the same as a missing one.
    if (!document || document->object.isEmpty())
        return {};
    const auto digests = ContentDigests::ofObject(docServer().context(), document->object);
    return digests ? digests->md5 : QString();
}

QString VolumeUploadTest::md5Of(const QByteArray& bytes)
{
    // Upper case, because waitForServerContent compares this text exactly with the server's
    // digest.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

::testing::AssertionResult VolumeUploadTest::waitForServerContent(const QString& relative, const QByteArray& bytes, int timeoutMs)
{
    const QString expected = md5Of(bytes);
    // The document is looked up again on each poll, since an upload may create or replace it
    // meanwhile.
    if (TestSupport::waitUntil([&] { return serverMd5(relative) == expected; }, timeoutMs))
        return ::testing::AssertionSuccess();
    // Looked up once more after the timeout, so that the message tells a missing document from one
    // with other content.
    const std::optional<Document> document = serverDocument(relative);
    return ::testing::AssertionFailure() << relative.toStdString() << " on the server: "
                                         << (document ? QStringLiteral("%1 bytes, MD5 %2").arg(document->size).arg(serverMd5(relative))
                                                      : QStringLiteral("missing"))
                                                .toStdString()
                                         << "; expected " << bytes.size() << " bytes, MD5 " << expected.toStdString();
}

QString VolumeUploadTest::uploadStatusOf(const QString& name)
{
    // The record is found by file name alone, without its folder; value(0) takes the first row, or
    // an empty text when there is none.
    return VolumeRecords::query(QStringLiteral("SELECT status FROM DVFileUpload WHERE docName = '%1'").arg(quoted(name))).value(0);
}

bool VolumeUploadTest::waitForDone(const QString& name, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return uploadStatusOf(name) == QLatin1String("2"); }, timeoutMs);
}

::testing::AssertionResult VolumeUploadTest::uploadedWithAFreshLog(const QString& relative, const QByteArray& bytes)
{
    if (const ::testing::AssertionResult written = writeThroughVolume(relative, bytes); !written)
        return written;
    // The content is awaited first and the record's status second: the server can hold the bytes
    // before the service has marked the upload done.
    if (const ::testing::AssertionResult held = waitForServerContent(relative, bytes); !held)
        return held;
    // The path serves as the file name here, so the file should lie directly in the library.
    if (!waitForDone(relative))
        return ::testing::AssertionFailure() << relative.toStdString() << ": its upload did not end";
    // Cleared only after the upload is done, or its last requests could land in the log the test
    // is about to examine.
    docServer().requestLog().clear();
    return ::testing::AssertionSuccess();
}

QString VolumeUploadTest::syncStateAt(const QString& displayPath)
{
    // The store keeps each item's name below its parent; the path is followed down from the root "/".
    QString row = VolumeRecords::query(QStringLiteral("SELECT id || '|' || syncState FROM DVItem WHERE name = '/' AND parent IS NULL"))
                      .value(0);
    // Each round turns the row of the parent into the row of the child. With the row "12|3" the
    // next name is searched under parent 12; if it is the last row, the state returned is "3".
    for (const QString& name : displayPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Without a parent row there is no id to put into the next query.
        if (row.isEmpty())
            return {};
        row = VolumeRecords::query(QStringLiteral("SELECT id || '|' || syncState FROM DVItem WHERE name = '%1' AND parent = %2")
                                       .arg(quoted(name), row.section(QLatin1Char('|'), 0, 0)))
                  .value(0);
    }
    return row.section(QLatin1Char('|'), 1, 1);
}

QList<int> VolumeUploadTest::partsPut()
{
    QList<int> numbers;
    for (const LoggedRequest& request : requests(QStringLiteral("object"))) {
        // From "partnumber=3&x=1" the first section leaves "3&x=1" and the second "3". A PUT
        // without a part number is listed as 0.
        if (request.method == QLatin1String("PUT"))
            numbers << request.query.section(QStringLiteral("partnumber="), 1, 1).section(QLatin1Char('&'), 0, 0).toInt();
    }
    return numbers;
}

QStringList VolumeUploadTest::bodyValues(const QString& target, const QString& member)
{
    QStringList values;
    // Each request adds one entry, so positions match the log; a body without the member, or one
    // that is no JSON object, adds an empty text.
    for (const LoggedRequest& request : requests(target))
        values << QJsonDocument::fromJson(request.body).object().value(member).toVariant().toString();
    return values;
}

void VolumeUploadTest::slowPartsBy(int delayMs)
{
    Fault slow;
    slow.target = QStringLiteral("object.put");
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = delayMs;
    // Zero means no limit: the delay holds until the faults are cleared, which the base tear-down
    // does.
    slow.times = 0;
    docServer().faults().add(slow);
}

void VolumeUploadTest::setPartOptions(qint64 partMinSize, int partMaxNum, bool multipartUnsupported)
{
    // Changes the options of the running server in place, without a restart.
    docServer().context().options.partMinSize = partMinSize;
    docServer().context().options.partMaxNum = partMaxNum;
    docServer().context().options.multipartUnsupported = multipartUnsupported;
}

void VolumeUploadTest::TearDown()
{
    // The base tear-down comes first: it clears the faults and ends Diskmere, so the settings do
    // not change under an upload still running.
    TeamLibraryTest::TearDown();
    setPartOptions(defaultOptions.partMinSize, defaultOptions.partMaxNum, defaultOptions.multipartUnsupported);
}
