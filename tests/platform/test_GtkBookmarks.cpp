// The GTK bookmarks file: the volume's line comes and goes, every other line stays byte for byte.
#include "platform/GtkBookmarks.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Each case makes a full round: one object adds and saves, a second loads the result afresh and
// removes. The original text, at most closed by a newline, must come back.
TEST(GtkBookmarks, AddsOnceAndRemovesOnlyThePickedLinesOfTheLabel)
{
    TestSupport::ScratchFolder scratch;
    const QString path = scratch.filePath(QStringLiteral("gtk-3.0/bookmarks"));
    const struct {
        const char* what;
        QByteArray before;
    } files[] = {
        {"no file", {}},
        {"lines ending with a newline", "file:///home/u/A%20B A B\nfile:///srv\n"},
        {"last line without a newline", "file:///home/u/Docs Docs"},
        {"the same label elsewhere", "file:///other Dorvane\n"},
    };
    const QString volume = QStringLiteral("/home/u/Dorvane");
    const QByteArray line = "file:///home/u/Dorvane Dorvane";
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        QFile::remove(path);
        // A null array stands for no file at all, where load() must still succeed and save() must
        // create the file.
        if (!file.before.isNull()) {
            ASSERT_TRUE(TestSupport::writeFile(path, file.before));
        }

        GtkBookmarks bookmarks(path);
        ASSERT_TRUE(bookmarks.load());
        bookmarks.add(volume, QStringLiteral("Dorvane"));
        bookmarks.add(volume + QLatin1Char('/'), QStringLiteral("Dorvane")); // the same folder
        ASSERT_TRUE(bookmarks.save());
        QByteArray expected = file.before;
        if (!expected.isEmpty() && !expected.endsWith('\n'))
            expected += '\n';
        EXPECT_EQ(TestSupport::readFile(path), expected + line + '\n');

        GtkBookmarks again(path);
        ASSERT_TRUE(again.load());
        EXPECT_EQ(again.removeIf(QStringLiteral("Dorvane"), [&](const QString& folder) { return folder == volume; }), 1);
        ASSERT_TRUE(again.save());
        EXPECT_EQ(TestSupport::readFile(path), expected);
    }
}

TEST(GtkBookmarks, KeepsTheFilesModeAndLink)
{
    TestSupport::ScratchFolder scratch;
    const QString real = scratch.filePath(QStringLiteral("dotfiles/bookmarks"));
    const QString link = scratch.filePath(QStringLiteral("gtk-3.0/bookmarks"));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("dotfiles"))));
    ASSERT_TRUE(TestSupport::writeFile(real, "file:///srv\n"));
    // The mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
    // file made anew without copying the mode would show up below.
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("gtk-3.0"))));
    ASSERT_TRUE(QFile::link(real, link));

    GtkBookmarks bookmarks(link);
    ASSERT_TRUE(bookmarks.load());
    bookmarks.add(QStringLiteral("/home/u/Dorvane"), QStringLiteral("Dorvane"));
    ASSERT_TRUE(bookmarks.save());
    // A save that renamed a new file over the given path would turn the link into a plain file and
    // leave the target with its old single line.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TestSupport::readFile(real), "file:///srv\nfile:///home/u/Dorvane Dorvane\n");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}
