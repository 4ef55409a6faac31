#pragma once
// Uploads on the real volume: files written through the mount into the library "Team", and what the
// local server then holds (its documents and the MD5 of their contents) and was asked (its request log).
#include "tests/Diskmere/TeamLibraryFixture.h"

#include "docserver/RequestLog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <ostream>

// Texts in failure messages as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class VolumeUploadTest : public TeamLibraryTest {
protected:
    // Writes the bytes as a new or replaced file at the path below the library, and closes it.
    static ::testing::AssertionResult writeThroughVolume(const QString& relative, const QByteArray& bytes);
    // The same at a full path.
    static ::testing::AssertionResult writeFileAt(const QString& path, const QByteArray& bytes);
    // The server's document at the path below the library; none when it has none.
    static std::optional<Document> serverDocument(const QString& relative);
    // The server's MD5 of the document's content (upper-case hexadecimal); empty when there is none.
    static QString serverMd5(const QString& relative);
    static QString contentMd5(const std::optional<Document>& document);
    static QString md5Of(const QByteArray& bytes);
    // Waits until the server's document at the path holds exactly these bytes.
    static ::testing::AssertionResult waitForServerContent(const QString& relative, const QByteArray& bytes,
                                                           int timeoutMs = 60000);
    // The upload record's status of the file name in the service's store; empty when it has none.
    static QString uploadStatusOf(const QString& name);
    // Waits until the upload record of the file name is done (status 2).
    static bool waitForDone(const QString& name, int timeoutMs = 30000);
    // Writes the file, waits until the server holds it and its upload is done, then clears the
    // server's request log for what the test does next.
    static ::testing::AssertionResult uploadedWithAFreshLog(const QString& relative, const QByteArray& bytes);
    // The sync state of the item at the display path ("/GroupDocuments.localized/Team/..."), as stored.
    static QString syncStateAt(const QString& displayPath);
    static QString displayPathOf(const QString& relative) { return QLatin1Char('/') + library() + QLatin1Char('/') + relative; }

    // The server's log of one "service.method" (or "object"), oldest first.
    static QList<LoggedRequest> requests(const QString& target) { return docServer().requestLog().entriesFor(target); }
    // The part numbers of the object PUTs in the log, in order.
    static QList<int> partsPut();
    // The values of a member of the JSON bodies of one method's requests, in order.
    static QStringList bodyValues(const QString& target, const QString& member);

    // Every part PUT waits this long before it is answered (0: none), so a test can act mid-upload.
    static void slowPartsBy(int delayMs);
    // The server option reply's part settings (the server's defaults are put back at tear-down).
    static void setPartOptions(qint64 partMinSize, int partMaxNum, bool multipartUnsupported = false);

    void TearDown() override;
};
