// The file-name guard: its rule kinds and the reading of its list, and the installed list against the
// names real programs write beside a document while saving it.
#include "platform/PropertyList.h"
#include "session/DVFileSystemGuard.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

QVariantMap rule(const QVariant& label, const QVariant& type = {})
{
    QVariantMap map;
    if (label.isValid())
        map.insert(DVFileSystemGuardKeyPredicateLabel, label);
    if (type.isValid())
        map.insert(DVFileSystemGuardKeyPredicateType, type);
    return map;
}

QString writeList(const TestSupport::ScratchFolder& folder, const QVariant& root)
{
    const QString path = folder.filePath("DVFileSystemGuard.plist");
    EXPECT_TRUE(PropertyList::writeAtomically(path, root));
    return path;
}

QStringList labels(const QList<DVFileSystemPredicate>& predicates)
{
    QStringList list;
    for (const DVFileSystemPredicate& p : predicates)
        list << p.label() + "/" + QString::number(p.type());
    return list;
}

} // namespace

TEST(DVFileSystemGuard, RuleKindsAndTheirPrecedence)
{
    TestSupport::ScratchFolder folder;
    const QVariantMap root{
        {DVFileSystemGuardKeyForbidden, QVariantList{rule("bad", qint64(2)), rule("|", qint64(2))}},
        {DVFileSystemGuardKeyNoSync,
         QVariantList{
             rule("pre", qint64(0)),
             rule("post", qint64(1)),
             rule("mid", qint64(2)),
             rule("Whole", qint64(3)),
             rule("notype"),                  // missing type: prefix
             rule("", qint64(2)),             // empty label: dropped
             rule(QVariant(), qint64(2)),     // no label: dropped
             rule(qint64(5), qint64(2)),      // a label that is no text: dropped
             rule("seven", qint64(7)),        // unknown type: kept, never matches
             rule("minus", qint64(-1)),       // unknown type
             rule("text", "1"),               // a type that is no number: never matches
             rule("both", qint64(0)),
         }},
    };
    const DVFileSystemGuard guard(writeList(folder, root));
    ASSERT_TRUE(guard.hasList());
    EXPECT_EQ(labels(guard.forbiddenLabels()), QStringList({"bad/2", "|/2"}));
    ASSERT_EQ(guard.noSyncLabels().size(), 9);
    EXPECT_EQ(guard.noSyncLabels().first().label(), "pre");
    EXPECT_EQ(guard.noSyncLabels().at(4).label(), "notype");
    EXPECT_EQ(guard.noSyncLabels().at(4).type(), 0u);

    const std::vector<std::pair<QString, quint64>> cases = {
        {"prefix.txt", 2},     {"a prefix", 0},       // type 0: only at the start
        {"a.post", 2},         {"post.a", 0},         // type 1: only at the end
        {"amidst", 2},         {"mid", 2},            // type 2: anywhere
        {"Whole", 2},          {"whole", 0},          // type 3: the whole name, case-sensitive
        {"Whole.txt", 0},      {"aWhole", 0},
        {"PREfix", 0},                                // case-sensitive prefix
        {"notype.doc", 2},
        {"seven", 0},          {"minus", 0},          {"text", 0},
        {"a|b", 1},            {"bad", 1},
        {"both-bad", 1},                              // forbidden and no-sync: forbidden wins
        {"", 0},                                      // an empty name matches nothing
        {"report.docx", 0},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(guard.analyseNameType(name), expected);
    }
}

TEST(DVFileSystemGuard, ListsThatCannotBeRead)
{
    TestSupport::ScratchFolder folder;
    const QString notAList = folder.filePath("garbage.plist");
    ASSERT_TRUE(TestSupport::writeFile(notAList, "this is no property list"));
    const QString arrayRoot = folder.filePath("array.plist");
    ASSERT_TRUE(PropertyList::writeAtomically(arrayRoot, QVariantList{rule("x", qint64(0))}));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("folder.plist")));

    for (const QString& path : {folder.filePath("missing.plist"), notAList, arrayRoot, folder.filePath("folder.plist"),
                                QString()}) {
        SCOPED_TRACE(path.toStdString());
        const DVFileSystemGuard guard(path);
        EXPECT_FALSE(guard.hasList());
        EXPECT_TRUE(guard.forbiddenLabels().isEmpty());
        EXPECT_TRUE(guard.noSyncLabels().isEmpty());
        EXPECT_EQ(guard.analyseNameType(".goutputstream-ABC123"), 0u);
    }

    // Lists of the wrong kind or missing give no rules; the other list still counts.
    const DVFileSystemGuard partial(writeList(
        folder, QVariantMap{{DVFileSystemGuardKeyForbidden, "not an array"},
                            {DVFileSystemGuardKeyNoSync, QVariantList{rule("~", qint64(1)), "not a rule"}}}));
    EXPECT_TRUE(partial.hasList());
    EXPECT_TRUE(partial.forbiddenLabels().isEmpty());
    EXPECT_EQ(labels(partial.noSyncLabels()), QStringList({"~/1"}));
    EXPECT_EQ(partial.analyseNameType("notes.txt~"), 2u);
}

TEST(DVFileSystemGuard, TheInstalledListKnowsWhatEditorsWriteWhileSaving)
{
    const DVFileSystemGuard& guard = DVFileSystemGuard::defaultGuard();
    ASSERT_TRUE(guard.hasList()) << guard.path().toStdString();
    EXPECT_EQ(&guard, &DVFileSystemGuard::defaultGuard());

    const std::vector<std::pair<QString, quint64>> cases = {
        // gedit, GNOME Text Editor and every GIO program replacing a file
        {".goutputstream-4XQ2M1", 2},
        // LibreOffice: lock file and save temporaries
        {".~lock.季度报告.odt#", 2},
        {".~lock.budget.xlsx#", 2},
        {"lu3527kq5f.tmp", 2},
        // WPS Office
        {".~报告.docx", 2},
        // vim: swap files, the write check, backups
        {".notes.txt.swp", 2},
        {".notes.txt.swo", 2},
        {".notes.txt.swx", 2},
        {"4913", 2},
        {"notes.txt~", 2},
        // nano: lock file and backup
        {".config.ini.swp", 2},
        {"config.ini~", 2},
        // Emacs: auto-save file, lock link, backup
        {"#draft.org#", 2},
        {".#draft.org", 2},
        {"draft.org~", 2},
        // kate
        {"main.cpp.kate-swp", 2},
        // Microsoft Office (files from Windows shares) and its temporaries
        {"~$季度报告.docx", 2},
        {"~WRL0001.tmp", 2},
        // files of other systems and of the file system itself
        {"._photo.jpg", 2},
        {".DS_Store", 2},
        {".directory", 2},
        {".fuse_hidden0000001a00000002", 2},
        {".nfs000000000123456700000001", 2},
        // downloads still in progress
        {"ubuntu.iso.part", 2},
        {"setup.exe.crdownload", 2},
        // names the server refuses
        {"a:b.txt", 1},
        {"what?.txt", 1},
        {"star*.txt", 1},
        {"pipe|name", 1},
        {"quote\".txt", 1},
        {"<tag>.txt", 1},
        {"back\\slash", 1},
        // ordinary documents are synchronised
        {"季度报告.docx", 0},
        {"notes.txt", 0},
        {"README", 0},
        {".bashrc", 0},
        {".hidden-notes.md", 0},
        {"photo.JPG", 0},
        {"archive.tar.gz", 0},
        {"report (1).pdf", 0},
        {"4913.txt", 0},
        {"49130", 0},
        {".ds_store", 0},
        {"swp.notes", 0},
        {"a~b.txt", 0},
        {"100$.xlsx", 0},
        {"", 0},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(guard.analyseNameType(name), expected);
    }
}
