// Dorvane's own settings file is the user's alone from its first write: 0600 in a 0700 folder under the
// usual umask 022, and it stays so when later writes replace it.
#include "app/UserDefaults.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

TEST(SettingsFileModes, TheFileIs0600AndItsFolder0700FromTheFirstWrite)
{
    ::umask(022);
    QSettings& defaults = UserDefaults::standardUserDefaults();
    const QString file = defaults.fileName();
    const QString folder = QFileInfo(file).absolutePath();
    for (int write = 0; write < 2; ++write) {
        defaults.setValue(UserDefaultKeyServerID, QStringLiteral("server-%1.example").arg(write));
        defaults.sync();
        ASSERT_EQ(defaults.status(), QSettings::NoError);
        EXPECT_EQ(modeOf(file), 0600u) << "write " << write;
        EXPECT_EQ(modeOf(folder), 0700u) << "write " << write;
    }
    EXPECT_TRUE(file.endsWith(QStringLiteral("/dorvane/Dorvane.ini"))) << file.toStdString();
}

} // namespace
