// The update archive unpacked into the staging folder: a good tree arrives whole with its modes and
// links; every hostile or damaged archive is refused, leaves the staging root empty and writes nothing
// outside it.
#include "docserver/UpdateArchive.h"
#include "platform/UpdateImage.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using Entry = UpdateArchive::Entry;
using Type = UpdateArchive::Entry::Type;

namespace {

// The order of the entries matters to the callers: the refusal test drops the program by its
// index, 2. The link comes before its target, so unpacking has to create a link whose target does
// not exist yet. After name and type, an entry holds its content, its link target and its mode;
// entries that leave the mode out rely on the default.
QList<Entry> goodTree()
{
    return {Entry{"Dorvane", Type::Folder},
            Entry{"Dorvane/bin", Type::Folder},
            Entry{"Dorvane/bin/Dorvane", Type::File, "#!/bin/sh\n", {}, 0755},
            Entry{"Dorvane/share/dorvane/strings.txt", Type::File, "texts"},
            Entry{"Dorvane/lib/libx.so", Type::Link, {}, "libx.so.1", 0777},
            Entry{"Dorvane/lib/libx.so.1", Type::File, "code", {}, 0755}};
}

QStringList stagingEntries()
{
    // QDir leaves out hidden entries and, without the System flag, also FIFOs, devices and
    // dangling links. Asking for both makes any kind of leftover count against a test that expects
    // an empty staging root.
    return QDir(UpdateImage::stagingRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

TEST(UpdateImage, unpacksAGoodTreeWithModesAndLinks)
{
    TestSupport::ScratchFolder scratch;
    const QString archive = scratch.filePath("update.tar.gz");
    ASSERT_TRUE(UpdateArchive::write(archive, goodTree()));

    const UpdateImage::Attached attached = UpdateImage::attach(archive);
    ASSERT_TRUE(attached.ok()) << attached.error.toStdString();
    EXPECT_TRUE(attached.newInstall.startsWith(UpdateImage::stagingRoot() + "/Dorvane-"));
    EXPECT_TRUE(attached.newInstall.endsWith("/Dorvane"));
    EXPECT_TRUE(QFileInfo(attached.newInstall + "/bin/Dorvane").isExecutable());
    EXPECT_EQ(TestSupport::readFile(attached.newInstall + "/share/dorvane/strings.txt"), "texts");
    // The archive stores the relative target "libx.so.1", and symLinkTarget() answers it as an
    // absolute path. The comparison therefore holds only if the link resolves next to itself
    // inside the unpacked tree.
    EXPECT_EQ(QFileInfo(attached.newInstall + "/lib/libx.so").symLinkTarget(), attached.newInstall + "/lib/libx.so.1");
    // QFileDevice permissions use one hex digit for each class, with others in 0x000F and group in
    // 0x00F0. The mask 0x0077 thus covers read, write and execute for group and others. The folder
    // checked is the parent of newInstall, the "Dorvane-" one made for this unpacking.
    EXPECT_EQ(QFileInfo(QFileInfo(attached.newInstall).path()).permissions() & 0x0077, 0) << "the staging folder is private";

    // Ejecting removes the unpacked tree but has to leave the staging root itself in place, which
    // the two checks below tell apart.
    UpdateImage::ejectDorvaneRelevantMountDisk();
    EXPECT_TRUE(stagingEntries().isEmpty());
    EXPECT_TRUE(QFileInfo(UpdateImage::stagingRoot()).isDir());
}

TEST(UpdateImage, refusesHostileAndDamagedArchivesLeavingNothingBehind)
{
    TestSupport::ScratchFolder scratch;
    const QString outside = scratch.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // Each case is the good tree plus the extra entries, so a refusal can be put down to what was
    // added, or to the program taken away when dropProgram is set.
    struct Case {
        const char* what;
        QList<Entry> extra;
        bool dropProgram = false;
    };
    // Some targets look harmless until they are resolved. "Dorvane/up" points to "here/..", which
    // as plain text stays at "Dorvane"; but "here" is a link to ".", so the real path is the
    // parent of "Dorvane". The "later link" case lists the file before the link with which its
    // folder collides, so a check that looks only at earlier entries would let it through.
    const QList<Case> cases = {
        {"absolute name", {Entry{outside + "/evil", Type::File, "x"}}},
        {"climbing name", {Entry{"Dorvane/../evil", Type::File, "x"}}},
        {"link to /etc", {Entry{"Dorvane/etc", Type::Link, {}, "/etc"}}},
        {"link climbing out", {Entry{"Dorvane/share/up", Type::Link, {}, "../../.."}}},
        {"link through a link", {Entry{"Dorvane/here", Type::Link, {}, "."}, Entry{"Dorvane/up", Type::Link, {}, "here/.."}}},
        {"file below a link", {Entry{"Dorvane/l", Type::Link, {}, "share"}, Entry{"Dorvane/l/x", Type::File, "x"}}},
        {"file below a later link", {Entry{"Dorvane/m/x", Type::File, "x"}, Entry{"Dorvane/m", Type::Link, {}, "share"}}},
        {"hard link", {Entry{"Dorvane/hard", Type::HardLink, {}, "Dorvane/bin/Dorvane"}}},
        {"FIFO", {Entry{"Dorvane/fifo", Type::Fifo}}},
        {"set-user-id", {Entry{"Dorvane/bin/suid", Type::File, "x", {}, 04755}}},
        {"two top folders", {Entry{"Other", Type::Folder}, Entry{"Other/bin/Dorvane", Type::File, "x", {}, 0755}}},
        {"no bin/Dorvane", {}, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        QList<Entry> entries = goodTree();
        // Index 2 is "Dorvane/bin/Dorvane" in goodTree(); a change of order there has to be
        // matched here. The drop comes before the extras are appended.
        if (item.dropProgram)
            entries.removeAt(2);
        entries << item.extra;
        const QString archive = scratch.filePath("hostile.tar.gz");
        QFile::remove(archive);
        ASSERT_TRUE(UpdateArchive::write(archive, entries));
        const UpdateImage::Attached attached = UpdateImage::attach(archive);
        EXPECT_FALSE(attached.ok());
        EXPECT_FALSE(attached.error.isEmpty());
        EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(' ').toStdString();
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath("evil")));
    }
}

TEST(UpdateImage, refusesArchivesDamagedInTransit)
{
    TestSupport::ScratchFolder scratch;
    const QString good = scratch.filePath("good.tar.gz");
    ASSERT_TRUE(UpdateArchive::write(good, goodTree()));
    const QByteArray bytes = TestSupport::readFile(good);
    QByteArray flipped = bytes;
    // Flipping one bit in the middle keeps the length, the gzip header and the trailer as they
    // were, so only the decoding or the checksum can notice the change.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    QByteArray crc = bytes;
    // A gzip stream ends with a four-byte CRC followed by a four-byte length. Counted from the
    // end, the CRC takes up bytes 8 to 5, so position size - 6 changes the checksum while the
    // compressed data and the stored length stay right.
    crc[crc.size() - 6] = char(crc[crc.size() - 6] ^ 0x01);
    // Unpacking may already have written files by the time some of these are noticed, such as a
    // wrong checksum at the very end. That is why each round also looks for leftovers in the
    // staging root.
    const QList<QPair<const char*, QByteArray>> cases = {
        {"cut short", bytes.left(bytes.size() / 2)},
        {"flipped byte", flipped},
        {"checksum changed", crc},
        {"bytes after the end", bytes + "trailing"},
        {"not gzip", QByteArray("<html><body>Not Found</body></html>")},
        {"empty", QByteArray()},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const QString archive = scratch.filePath("damaged.tar.gz");
        ASSERT_TRUE(TestSupport::writeFile(archive, content));
        const UpdateImage::Attached attached = UpdateImage::attach(archive);
        EXPECT_FALSE(attached.ok());
        EXPECT_TRUE(stagingEntries().isEmpty());
    }
}
