/*
 * Checks that a tree of QVariant values can be written as a property list and read back, and that
 * bad input or a failed write is reported without damage. Most checks write a file in a scratch
 * folder and compare what readDictionary() answers with the map that went in, while toXml() and
 * fromData() do the same in memory. A binary list is built with libplist directly, so the reader
 * is also tried on bytes the writer under test did not make. The last test runs a writer thread
 * against a reading loop to show that a replacement is seen whole.
 */
#include "platform/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QSize>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

// The values are given in the types the reader answers with, such as qint64 for integers, so that
// the round trip can compare types as well as contents. A plain int here would come back as
// another type and fail.
QVariantMap everyKindOfValue()
{
    // The data entry states its length, 11 bytes, because it starts with a zero byte and
    // QByteArray would otherwise stop there. The two integer limits would lose digits if they
    // passed through a double.
    return {
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("negative"), qint64(-42)},
        {QStringLiteral("largest"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("smallest"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("real"), 1.5},
        {QStringLiteral("negative real"), -0.25},
        {QStringLiteral("text"), QStringLiteral("文档 & <tags> \"quoted\" 'single'")},
        {QStringLiteral("empty text"), QString()},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff binary\n", 11)},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("date"), QDateTime(QDate(2017, 3, 9), QTime(8, 30, 15), Qt::UTC)},
        {QStringLiteral("date before 2001"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC)},
        {QStringLiteral("list"), QVariantList{QStringLiteral("x"), qint64(1), true, QVariantList{}, QVariantMap{}}},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("u1"), true},
                     {QStringLiteral("inner"), QVariantMap{{QStringLiteral("deep"), QStringLiteral("yes")}}}}},
        {QStringLiteral(""), QStringLiteral("empty key")},
    };
}

} // namespace

TEST(PropertyList, RoundTripsEveryKindOfValueThroughAFile)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("a.plist"));
    const QVariantMap root = everyKindOfValue();
    QString error;
    ASSERT_TRUE(PropertyList::writeAtomically(path, root, &error)) << error.toStdString();
    const auto read = PropertyList::readDictionary(path);
    ASSERT_TRUE(read.has_value());
    // QVariantMap keeps its keys sorted, so this comparison does not depend on the order of the
    // entries in the file. It also catches an extra or missing key, which the loop over the
    // original map would not show clearly.
    EXPECT_EQ(read->keys(), root.keys());
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(read->value(it.key()), it.value());
        // QVariant compares numbers across types, so an int 0 equals a qint64 0. The type has to
        // be compared separately to notice such a change.
        EXPECT_EQ(read->value(it.key()).typeId(), it.value().typeId());
    }
}

// These types do not survive the trip as they are: both integer types come back as qint64, float
// as double, a string list as a plain list and a hash as a map. Callers must expect the wider type
// when they read back what they wrote.
TEST(PropertyList, OtherQtTypesBecomeTheirPropertyListKind)
{
    const QVariantMap root{{QStringLiteral("int"), int(-7)},
                           {QStringLiteral("uint"), 7u},
                           {QStringLiteral("float"), 0.5f},
                           {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                           {QStringLiteral("hash"), QVariantHash{{QStringLiteral("k"), QStringLiteral("v")}}}};
    const QVariant read = PropertyList::fromData(PropertyList::toXml(root));
    // The fraction 0.5 is exact in both float and double, so it can be compared for equality after
    // widening. A value such as 0.1f would differ from 0.1 here.
    const QVariantMap expected{{QStringLiteral("int"), qint64(-7)},
                               {QStringLiteral("uint"), qint64(7)},
                               {QStringLiteral("float"), 0.5},
                               {QStringLiteral("strings"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
                               {QStringLiteral("hash"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}}};
    EXPECT_EQ(read.toMap(), expected);
}

TEST(PropertyList, ReadsTheBinaryForm)
{
    plist_t dict = plist_new_dict();
    // The dictionary takes ownership of the new node, so the single plist_free() on the dictionary
    // releases the string and the number too.
    plist_dict_set_item(dict, "server", plist_new_string("docs.example.com"));
    plist_dict_set_item(dict, "port", plist_new_uint(9999));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // QByteArray copies the bytes, which lets the buffer allocated by plist_to_bin() be freed
    // straight away. The length is passed because binary data may hold zero bytes.
    const QByteArray binary(bytes, qsizetype(length));
    free(bytes);
    plist_free(dict);

    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("binary.plist"));
    ASSERT_TRUE(TestSupport::writeFile(path, binary));
    const auto read = PropertyList::readDictionary(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (QVariantMap{{QStringLiteral("server"), QStringLiteral("docs.example.com")},
                                  {QStringLiteral("port"), qint64(9999)}}));
}

TEST(PropertyList, AnythingButADictionaryFileReadsAsNoDictionary)
{
    struct Case {
        const char* what;
        QByteArray content;
        bool validRoot; // some other property list: read() answers it, readDictionary() does not
    };
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // The first seven contents must fail to parse at all, and the last two are well-formed lists
    // whose root is not a dictionary. Lengths are spelled out where a literal holds zero bytes or
    // must end at an exact point: the cut binary has the 8 header bytes plus 3 more.
    const Case cases[] = {
        {"empty file", QByteArray(), false},
        {"text", "server=docs.example.com\n", false},
        {"random bytes", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\xff\xfe", 12), false},
        {"truncated xml", header + "<dict><key>a</key><string>b", false},
        {"unknown element", header + "<dict><key>a</key><bogus/></dict></plist>", false},
        {"truncated binary", QByteArray("bplist00\xd1\x01\x02", 11), false},
        {"binary header only", "bplist00", false},
        {"array root", header + "<array><string>a</string></array></plist>", true},
        {"string root", header + "<string>a</string></plist>", true},
    };
    TestSupport::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The description doubles as the file name, so it has to be unique in the table and must
        // not contain a slash.
        const QString path = folder.filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(TestSupport::writeFile(path, c.content));
        EXPECT_EQ(PropertyList::readDictionary(path), std::nullopt);
        if (!c.validRoot) {
            EXPECT_FALSE(PropertyList::read(path).isValid()) << PropertyList::read(path).toString().toStdString();
        }
        EXPECT_EQ(PropertyList::fromData(c.content).isValid(), c.validRoot);
    }
    EXPECT_EQ(PropertyList::readDictionary(folder.filePath(QStringLiteral("missing.plist"))), std::nullopt);
    EXPECT_EQ(PropertyList::readDictionary(folder.path()), std::nullopt); // a folder, not a file
    EXPECT_EQ(PropertyList::readDictionary(QString()), std::nullopt);
}

TEST(PropertyList, FailedWriteSaysWhyAndLeavesTheOldFile)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("keep.plist"));
    const QVariantMap old{{QStringLiteral("kept"), true}};
    ASSERT_TRUE(PropertyList::writeAtomically(path, old));
    // The bytes on disk are kept for comparison, so that even a rewrite with an equal dictionary
    // in another layout would be noticed.
    const QByteArray before = TestSupport::readFile(path);

    struct Case {
        const char* what;
        QVariant value;
    };
    // The last two cases hide the bad value one or two levels down beside good ones. The whole
    // write has to fail then, instead of leaving out the entry that has no property-list form.
    const Case cases[] = {
        {"invalid value", QVariant()},
        {"value without a property-list form", QVariant::fromValue(QSize(1, 2))},
        {"nested value without one", QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("bad"), QVariant()}}},
        {"list item without one", QVariantMap{{QStringLiteral("list"), QVariantList{1, QVariant()}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_TRUE(PropertyList::toXml(c.value).isEmpty());
        EXPECT_FALSE(PropertyList::writeAtomically(path, c.value, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(TestSupport::readFile(path), before);
    }

    QString error;
    EXPECT_FALSE(PropertyList::writeAtomically(folder.filePath(QStringLiteral("no/such/folder/x.plist")), old, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PropertyList::writeAtomically(QString(), old, &error));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.plist")});
}

TEST(PropertyList, ReaderNeverSeesATornOrEmptyFileWhileAWriterReplacesIt)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("dorvane.globe"));
    // Two versions large enough that a write takes several system calls.
    QVariantMap versionA;
    QVariantMap versionB;
    // The values alone come to 16000 characters in one version and 24000 in the other. As both
    // letter and length differ, a mixture of the two files cannot equal either map.
    for (int i = 0; i < 400; ++i) {
        versionA.insert(QStringLiteral("key%1").arg(i), QStringLiteral("a").repeated(40));
        versionB.insert(QStringLiteral("key%1").arg(i), QStringLiteral("b").repeated(60));
    }
    ASSERT_TRUE(PropertyList::writeAtomically(path, versionA));

    std::atomic<bool> writing{true};
    std::atomic<int> failedWrites{0};
    std::thread writer([&] {
        // The first round writes versionB over the versionA already there, and from then on the
        // contents change with each round.
        for (int i = 0; i < 150; ++i) {
            if (!PropertyList::writeAtomically(path, i % 2 ? versionA : versionB))
                ++failedWrites;
        }
        writing = false;
    });
    int reads = 0;
    int badReads = 0;
    while (writing) {
        const auto read = PropertyList::readDictionary(path);
        ++reads;
        // An absent or unreadable file counts as bad too, so the path must hold a complete
        // dictionary at each moment of the replacement.
        if (!read || (*read != versionA && *read != versionB))
            ++badReads;
    }
    writer.join();
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(badReads, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 1);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("dorvane.globe")});
}
