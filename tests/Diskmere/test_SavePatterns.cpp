// How the programs of a Linux desktop save a document that lies on the volume, each through the real
// mount: a temporary file renamed over the document, a backup renamed away before the new file is
// written, or a write in place. Whatever the pattern, the server document keeps its id, its cache holds
// the new content, its upload gives the server that content, and no upload is left behind for a
// temporary name, nor a temporary document on the server.
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/TeamLibraryFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeWhole(const QString& path, const QByteArray& content, int flags)
{
    const int descriptor = ::open(encoded(path).constData(), O_WRONLY | flags, 0644);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
    return ::close(descriptor) == 0 && written;
}

// Runs the program to its end; its standard input gets the bytes. An empty text when it exited 0.
QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(TestSupport::kHangLimitMs))
        return program + QStringLiteral(" did not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return program + QStringLiteral(" did not end");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

struct SavePattern {
    const char* name;
    QString file;
    // Saves the content over the file at the path; an empty text on success.
    std::function<QString(const QString& path, const QString& scratch, const QByteArray& content)> save;
    // The content the program writes for the given one (vim appends its edit and a line end).
    QByteArray expected;
};

QString gioSave(const QString& path, const QString&, const QByteArray& content)
{
    return run(QStringLiteral("gio"), {QStringLiteral("save"), path}, content);
}

QString vimEdit(const QString& path, const QString&, const QByteArray&)
{
    // The "4913" probe, the "file~" backup renamed away and the new file written: vim's own way.
    return run(QStringLiteral("vim"), {QStringLiteral("-N"), QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-i"),
                                       QStringLiteral("NONE"), QStringLiteral("-n"), QStringLiteral("-es"), QStringLiteral("-c"),
                                       QStringLiteral("normal Ax"), QStringLiteral("-c"), QStringLiteral("wq"), path});
}

QString qSaveFile(const QString& path, const QString&, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return file.errorString();
    return file.commit() ? QString() : file.errorString();
}

QString rsyncWith(const QStringList& options, const QString& path, const QString& scratch, const QByteArray& content)
{
    const QString source = scratch + QStringLiteral("/") + path.section(QLatin1Char('/'), -1);
    if (!TestSupport::writeFile(source, content))
        return QStringLiteral("no source");
    return run(QStringLiteral("rsync"), options + QStringList{source, path});
}

QString pythonReplace(const QString& path, const QString&, const QByteArray& content)
{
    const QString script = QStringLiteral(
        "import os, sys, tempfile\n"
        "target = sys.argv[1]\n"
        "fd, temporary = tempfile.mkstemp(dir=os.path.dirname(target))\n"
        "os.write(fd, sys.stdin.buffer.read())\n"
        "os.close(fd)\n"
        "os.replace(temporary, target)\n");
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, content);
}

// Emacs keeps the old file as "file~" by renaming it, then writes the new file under the name.
QString emacsSave(const QString& path, const QString&, const QByteArray& content)
{
    if (::rename(encoded(path).constData(), encoded(path + QStringLiteral("~")).constData()) != 0)
        return QStringLiteral("rename to the backup: %1").arg(errno);
    return writeWhole(path, content, O_CREAT | O_TRUNC) ? QString() : QStringLiteral("write: %1").arg(errno);
}

// LibreOffice's calls as it saves over a document: the new document written into a "lu….tmp" file of the
// same folder, its lock file taken, a create of the document that finds it there, the rename over it, its
// permissions set and the document opened again; the lock goes when the document is closed.
QString libreOfficeSave(const QString& path, const QString&, const QByteArray& content)
{
    const QString folder = path.section(QLatin1Char('/'), 0, -2);
    const QString lock = folder + QStringLiteral("/.~lock.") + path.section(QLatin1Char('/'), -1) + QStringLiteral("#");
    const QString temporary = folder + QStringLiteral("/lu34075wy2b.tmp");
    const int descriptor = ::open(encoded(temporary).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (descriptor < 0 || ::write(descriptor, content.constData(), size_t(content.size())) != content.size() || ::close(descriptor) != 0)
        return QStringLiteral("temporary: %1").arg(errno);
    if (!writeWhole(lock, QByteArrayLiteral(",Alice,host,01.01.2027 10:00,file:///home/alice/.config/libreoffice/4;"), O_CREAT | O_EXCL))
        return QStringLiteral("lock: %1").arg(errno);
    if (::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL, 0666) >= 0 || errno != EEXIST)
        return QStringLiteral("the document was not found in place");
    if (::rename(encoded(temporary).constData(), encoded(path).constData()) != 0)
        return QStringLiteral("rename: %1").arg(errno);
    if (::chmod(encoded(path).constData(), 0644) != 0)
        return QStringLiteral("chmod: %1").arg(errno);
    const int reopened = ::open(encoded(path).constData(), O_RDWR);
    if (reopened < 0 || ::close(reopened) != 0)
        return QStringLiteral("reopen: %1").arg(errno);
    return ::unlink(encoded(lock).constData()) == 0 ? QString() : QStringLiteral("unlock: %1").arg(errno);
}

} // namespace

class SavePatternTest : public TeamLibraryTest {};

TEST_F(SavePatternTest, EachSaveKeepsTheDocumentAndUploadsItsNewContent)
{
    const QByteArray content = QByteArrayLiteral("the new content, longer than the old one");
    const SavePattern patterns[] = {
        {"gio save", QStringLiteral("gio.txt"), gioSave, content},
        {"vim", QStringLiteral("vim.txt"), vimEdit, QByteArrayLiteral("old contentx\n")},
        {"QSaveFile", QStringLiteral("qsave.txt"), qSaveFile, content},
        {"rsync", QStringLiteral("rsync.txt"), [](const QString& p, const QString& s, const QByteArray& c) { return rsyncWith({}, p, s, c); }, content},
        {"rsync --inplace", QStringLiteral("inplace.txt"),
         [](const QString& p, const QString& s, const QByteArray& c) { return rsyncWith({QStringLiteral("--inplace")}, p, s, c); }, content},
        {"os.replace", QStringLiteral("python.txt"), pythonReplace, content},
        {"Emacs", QStringLiteral("emacs.txt"), emacsSave, content},
        {"LibreOffice", QStringLiteral("report.odt"), libreOfficeSave, content},
    };
    QHash<QString, QString> ids;
    QStringList documents;
    for (const SavePattern& pattern : patterns) {
        ids[pattern.file] = DirectSeed::addFile(docServer(), team(), pattern.file, QByteArrayLiteral("old content")).docid;
        documents << pattern.file;
    }
    documents.sort();
    ASSERT_TRUE(startShowing(kLibrary));
    TestSupport::ScratchFolder scratch; // rsync's sources
    QSet<QString> saved;
    for (const SavePattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const QString path = inTeam(pattern.file);
        ASSERT_EQ(TestSupport::readFile(path), QByteArrayLiteral("old content")); // in the cache, as an editor opens it
        ASSERT_EQ(pattern.save(path, scratch.path(), content), QString());
        saved << pattern.file;

        const std::optional<Document> onServer = docServer().documents().childNamed(team().docid, pattern.file);
        ASSERT_TRUE(onServer.has_value());
        EXPECT_EQ(onServer->docid, ids.value(pattern.file));
        EXPECT_EQ(TestSupport::readFile(path), pattern.expected);
        const QStringList cache = VolumeRecords::query(
            QStringLiteral("SELECT backupPath FROM DVItem WHERE name = '%1' AND identifier = '%2'").arg(pattern.file, ids.value(pattern.file)));
        ASSERT_EQ(cache.size(), 1);
        EXPECT_EQ(TestSupport::readFile(cache.value(0)), pattern.expected);
        // The upload sends the new content to the same document, and its record ends done.
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<QByteArray> bytes = ServerDocuments::contentOf(docServer(), ids.value(pattern.file));
            return bytes && *bytes == pattern.expected
                   && VolumeRecords::query(QStringLiteral("SELECT u.status, u.needUpload FROM DVFileUpload u JOIN DVItem i ON u.dvItem = i.id "
                                                          "WHERE i.identifier = '%1'").arg(ids.value(pattern.file)))
                          == QStringList{QStringLiteral("2|0")};
        }, 20000));
        // Every upload is one of a saved document: none for a temporary name.
        QStringList uploads = VolumeRecords::query(QStringLiteral("SELECT docName FROM DVFileUpload"));
        EXPECT_EQ(QSet<QString>(uploads.begin(), uploads.end()), saved) << uploads.join(QStringLiteral(", ")).toStdString();
        // No temporary, probe or backup name is left in the folder, nor on the server.
        EXPECT_EQ(namesInVolume(kLibrary), documents);
        QStringList onServerNames;
        for (const Document& document : docServer().documents().children(team().docid))
            onServerNames << document.name;
        onServerNames.sort();
        EXPECT_EQ(onServerNames, documents) << onServerNames.join(QStringLiteral(", ")).toStdString();
    }
}
