// What the volume answers for an item whatever state its cache is in: the calls after a clean-up took
// the cache file away, owner changes, names longer than a name may be, and the modification time after an
// edit.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

namespace {

const QString kLibrary = QStringLiteral("/GroupDocuments.localized/Team");
// The time the seeded files carry on the server, far in the past.
constexpr qint64 kLongAgoSeconds = 24 * 3600;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The cache files of the item at the display path (named by the MD5 of the path, maybe with a suffix).
QStringList cacheFilesOf(const QString& displayPath)
{
    const QString name = QString::fromLatin1(QCryptographicHash::hash(displayPath.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    QStringList found;
    QDirIterator it(Paths::dataHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(name) && !path.contains(QStringLiteral("bitMap")))
            found << path;
    }
    return found;
}

int errnoOf(int result)
{
    return result == 0 ? 0 : errno;
}

} // namespace

class ItemAnswersTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        DocServer& server = docServer();
        team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        ASSERT_TRUE(team.has_value());
    }

    QString seed(const QString& name, const QByteArray& content)
    {
        DirectSeed::addFile(docServer(), *team, name, content);
        return kLibrary + QLatin1Char('/') + name;
    }

    static QString onVolume(const QString& displayPath) { return mountPoint() + displayPath; }

    std::optional<Document> team;
};

// A clean-up (the quit clean-up, the expiry sweep) removes the cache file of a file not opened since;
// the file stays on the volume and every call answers as for any item.
TEST_F(ItemAnswersTest, AFileWhoseCacheFileWasClearedAnswersEveryCall)
{
    const QByteArray content("kept on the server while the cache is cleared\n");
    const QString displayPath = seed(QStringLiteral("cleared.txt"), content);
    ASSERT_TRUE(startShowing(displayPath.mid(1)));
    const QStringList cacheFiles = cacheFilesOf(displayPath);
    ASSERT_FALSE(cacheFiles.isEmpty());
    for (const QString& file : cacheFiles)
        ASSERT_TRUE(QFile::remove(file));

    const QByteArray file = encoded(onVolume(displayPath));
    struct stat st = {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_size, content.size());

    // Reads of a cache file that is not there: no attributes.
    char buffer[64];
    EXPECT_EQ(::listxattr(file.constData(), buffer, sizeof buffer), 0);
    EXPECT_EQ(::getxattr(file.constData(), "user.none", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENODATA);

    // Changes make the cache file again, as an open would.
    const struct {
        const char* call;
        std::function<int()> run;
    } changes[] = {
        {"chmod", [&] { return ::chmod(file.constData(), 0640); }},
        {"utime", [&] { return ::utime(file.constData(), nullptr); }},
        {"setxattr", [&] { return ::setxattr(file.constData(), "user.note", "kept", 4, 0); }},
    };
    for (const auto& change : changes)
        EXPECT_EQ(errnoOf(change.run()), 0) << change.call;

    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, content.size());
    EXPECT_EQ(::getxattr(file.constData(), "user.note", buffer, sizeof buffer), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "kept");
    EXPECT_EQ(::getxattr(file.constData(), "user.none", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(::listxattr(file.constData(), buffer, sizeof buffer), qsizetype(sizeof "user.note"));
    // The server's bytes are still what the file reads.
    EXPECT_EQ(TestSupport::readFile(onVolume(displayPath)), content);
}

TEST_F(ItemAnswersTest, OwnersStayAndOverlongNamesAreRefused)
{
    const QString displayPath = seed(QStringLiteral("owned.txt"), "whose is it");
    ASSERT_TRUE(startShowing(displayPath.mid(1)));
    const QByteArray file = encoded(onVolume(displayPath));
    ASSERT_EQ(TestSupport::readFile(onVolume(displayPath)), "whose is it");
    const QStringList cacheFiles = cacheFilesOf(displayPath);
    ASSERT_EQ(cacheFiles.size(), 1);

    const struct {
        const char* what;
        uid_t uid;
        gid_t gid;
        int expected;
    } owners[] = {
        {"another owner", 4242, gid_t(-1), EPERM},
        {"another group", uid_t(-1), 4242, EPERM},
        {"both", 4242, 4242, EPERM},
        {"the user's own ids", ::getuid(), ::getgid(), 0},
    };
    for (const auto& owner : owners) {
        EXPECT_EQ(errnoOf(::chown(file.constData(), owner.uid, owner.gid)), owner.expected) << owner.what;
        struct stat cache = {};
        ASSERT_EQ(::stat(encoded(cacheFiles.first()).constData(), &cache), 0);
        EXPECT_EQ(cache.st_uid, ::getuid()) << owner.what;
        EXPECT_EQ(cache.st_gid, ::getgid()) << owner.what;
    }

    // 256 bytes is one more than a name may have, whatever the call; 255 is an ordinary missing name.
    const QString folder = onVolume(kLibrary) + QLatin1Char('/');
    const QByteArray overlong = encoded(folder + QString(256, QLatin1Char('n')));
    const QByteArray longest = encoded(folder + QString(255, QLatin1Char('n')));
    struct stat st = {};
    EXPECT_EQ(errnoOf(::stat(overlong.constData(), &st)), ENAMETOOLONG);
    EXPECT_EQ(::open(overlong.constData(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(::open(overlong.constData(), O_RDWR | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(errnoOf(::mkdir(overlong.constData(), 0755)), ENAMETOOLONG);
    EXPECT_EQ(errnoOf(::stat(encoded(folder + QString(256, QLatin1Char('n')) + QStringLiteral("/below")).constData(), &st)),
              ENAMETOOLONG);
    EXPECT_EQ(errnoOf(::stat(longest.constData(), &st)), ENOENT);
}

// An edit shows when it was made: the file's modification time is its cache file's, not the server's.
TEST_F(ItemAnswersTest, WritesAndTruncationsShowTheTimeOfTheEdit)
{
    const QString written = seed(QStringLiteral("written.txt"), "server text");
    const QString truncated = seed(QStringLiteral("truncated.txt"), "server text to cut");
    ASSERT_TRUE(startShowing(written.mid(1)));

    const struct {
        const char* what;
        QString displayPath;
        std::function<bool(const QByteArray&)> edit;
    } edits[] = {
        {"write", written,
         [](const QByteArray& path) {
             const int descriptor = ::open(path.constData(), O_WRONLY);
             const bool ok = descriptor >= 0 && ::pwrite(descriptor, "user", 4, 0) == 4;
             return ::close(descriptor) == 0 && ok;
         }},
        {"truncate", truncated, [](const QByteArray& path) { return ::truncate(path.constData(), 6) == 0; }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        const QByteArray path = encoded(onVolume(edit.displayPath));
        struct stat before = {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        EXPECT_LT(before.st_mtime, QDateTime::currentSecsSinceEpoch() - kLongAgoSeconds) << "the server's time";
        const qint64 editedAt = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(edit.edit(path));
        struct stat after = {};
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        EXPECT_GE(after.st_mtime, editedAt - 1);
        EXPECT_LE(after.st_mtime, QDateTime::currentSecsSinceEpoch() + 1);
    }
}
