// The shared folder layout on the XDG mapping, and the category names.
#include "session/DVPathIndicator.h"

#include <QDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Sets (or, with a null value, unsets) an environment variable for one test and restores it afterwards.
class ScopedEnvironment {
public:
    // had_ is taken before the variable changes. It keeps an unset variable apart from one set to
    // an empty value, so the destructor can bring back either state.
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests in the process see the
    // old environment.
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Lists the path functions by hand. A new one is covered by the empty-path test only once it is
// added here.
std::vector<QString (*)()> everySharedPath()
{
    return {DVPathIndicator::applicationSupportDirectoryFixed, DVPathIndicator::applicationSupportDirectory,
            DVPathIndicator::pathForApplicationSupport,        DVPathIndicator::pathForCoreDataStorage,
            DVPathIndicator::pathForBackup,                    DVPathIndicator::pathForGlobeInformation,
            DVPathIndicator::pathForDownloadFileInformation,   DVPathIndicator::pathForclearCachePlist,
            DVPathIndicator::pathForDorvaneVolume};
}

} // namespace

// Needs XDG_DATA_HOME to be set by whoever runs the tests. Both sides use the cleaned form, so a
// trailing slash in the variable makes no difference.
TEST(DVPathIndicator, SharedFilesLieInTheApplicationSupportFolderOfTheDataHome)
{
    const QString dataHome = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    ASSERT_FALSE(dataHome.isEmpty());
    const QString folder = dataHome + "/com.valcrest.dorvane";
    EXPECT_EQ(DVPathIndicator::applicationSupportDirectoryFixed(), dataHome);
    EXPECT_EQ(DVPathIndicator::applicationSupportDirectory(), dataHome);
    EXPECT_EQ(DVPathIndicator::pathForApplicationSupport(), folder);
    EXPECT_EQ(DVPathIndicator::pathForCoreDataStorage(), folder + "/COREDATA");
    EXPECT_EQ(DVPathIndicator::pathForBackup(), folder + "/BACKUP");
    EXPECT_EQ(DVPathIndicator::pathForGlobeInformation(), folder + "/dorvane.globe");
    EXPECT_EQ(DVPathIndicator::pathForDownloadFileInformation(), folder + "/download.info");
    EXPECT_EQ(DVPathIndicator::pathForclearCachePlist(), folder + "/clearCache.plist");
    // The volume lies directly under HOME, not in the data home like the others.
    EXPECT_EQ(DVPathIndicator::pathForDorvaneVolume(), QDir::cleanPath(qEnvironmentVariable("HOME")) + "/Dorvane");
    // Naming a path makes nothing on disk.
    EXPECT_FALSE(QDir(folder).exists());
}

// Each block ends before the next begins, so every case starts from the restored environment.
TEST(DVPathIndicator, DataHomeFallsBackToTheHomeFolderAndJoinsWithOneSlash)
{
    {
        const ScopedEnvironment noXdg("XDG_DATA_HOME", QByteArray());
        EXPECT_EQ(DVPathIndicator::pathForGlobeInformation(),
                  QDir::cleanPath(qEnvironmentVariable("HOME")) + "/.local/share/com.valcrest.dorvane/dorvane.globe");
    }
    {
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        const ScopedEnvironment relative("XDG_DATA_HOME", "relative/share");
        EXPECT_TRUE(DVPathIndicator::pathForBackup().startsWith(QDir::cleanPath(qEnvironmentVariable("HOME")) + "/"));
    }
    {
        // The data home already ends in a slash here; plain joining would give
        // "//com.valcrest.dorvane/BACKUP".
        const ScopedEnvironment root("XDG_DATA_HOME", "/");
        EXPECT_EQ(DVPathIndicator::pathForBackup(), QStringLiteral("/com.valcrest.dorvane/BACKUP"));
    }
}

// Both variables must go, since HOME alone still feeds the fallback and the volume path. The
// result has to be empty, not a path starting at "/" such as "/com.valcrest.dorvane".
TEST(DVPathIndicator, WithoutDataHomeEveryPathIsEmpty)
{
    const ScopedEnvironment noXdg("XDG_DATA_HOME", QByteArray());
    const ScopedEnvironment noHome("HOME", QByteArray());
    for (auto path : everySharedPath())
        EXPECT_TRUE(path().isEmpty());
}

// Types 1 to 5 have names; both neighbours, 0 and 6, and the largest quint64, which is
// quint64(-1), must give a null string.
TEST(DVPathIndicator, CategoryNamesByDocumentType)
{
    const std::vector<std::pair<quint64, QString>> cases = {
        {0, QString()},
        {1, "MyDocuments.localized"},
        {2, "GroupDocuments.localized"},
        {3, "Libraries.localized"},
        {4, "SharedDocuments.localized"},
        {5, "ArchiveLibraries.localized"},
        {6, QString()},
        {quint64(-1), QString()},
    };
    for (const auto& [type, name] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(DVPathIndicator::categoryNameWithType(type), name);
        // Needed beside the comparison, as QString() also equals "".
        EXPECT_EQ(DVPathIndicator::categoryNameWithType(type).isNull(), name.isNull());
    }
    EXPECT_EQ(DirectoryNameLibraries, DVPathIndicator::categoryNameWithType(3));
}
