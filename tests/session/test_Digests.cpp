// Digests of files, data and strings.
#include "session/DataValidation.h"
#include "session/FileHash.h"
#include "session/StringMD5.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The digest is in upper-case hex, the form in which all the digest functions return it.
struct KnownDigest {
    QByteArray input;
    QString md5;
};

// RFC 1321, appendix A.5.
const std::vector<KnownDigest> rfc1321 = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// A bit-by-bit CRC-32 (reflected 0xEDB88320), independent of zlib, as the reference for long files.
quint32 referenceCrc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Without the cast a byte from 0x80 up could be sign-extended where char is signed, and
        // would then disturb the upper 24 bits too.
        crc ^= quint8(byte);
        // The lowest bit leaves first; when it is 1, the polynomial is mixed into the shifted
        // value.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    // The final inversion undoes the starting value for empty input: ~0xFFFFFFFF is 0, the
    // "00000000" expected of an empty file.
    return ~crc;
}

QByteArray patternBytes(qsizetype size)
{
    QByteArray data(size, '\0');
    // i * 131 alone repeats every 256 bytes, which would make all blocks of 4096 equal. Adding i /
    // 251 shifts them: byte 0 is 0, byte 256 is 1 and byte 4096 is 16. A block that is skipped,
    // repeated or swapped thus changes the data hashed.
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 251) & 0xFF);
    return data;
}

QString writeScratch(const TestSupport::ScratchFolder& folder, const QString& name, const QByteArray& data)
{
    const QString path = folder.filePath(name);
    EXPECT_TRUE(TestSupport::writeFile(path, data));
    return path;
}

} // namespace

// The same input goes through the string, data and file functions, which must agree. The inputs
// are plain ASCII, so their Latin-1 and UTF-8 bytes are the same.
TEST(Digests, Md5OfStringsDataAndFilesMatchesRfc1321)
{
    TestSupport::ScratchFolder folder;
    int index = 0;
    for (const KnownDigest& known : rfc1321) {
        SCOPED_TRACE(known.input.constData());
        EXPECT_EQ(MD5::md5(QString::fromLatin1(known.input)), known.md5);
        EXPECT_EQ(DataValidation::md5(known.input), known.md5);
        const QString path = writeScratch(folder, QStringLiteral("v%1").arg(index++), known.input);
        EXPECT_EQ(FileHash::md5HashOfFileAtPath(path), known.md5);
    }
}

// Each row carries the function to call, so one loop covers all algorithms. The empty rows show
// that an empty file has a real digest and is not treated as unreadable.
TEST(Digests, KnownVectorsOfEveryFileAlgorithm)
{
    struct Case {
        QByteArray contents;
        QString (*digest)(const QString&);
        QString expected;
    };
    const std::vector<Case> cases = {
        {"abc", FileHash::sha1HashOfFileAtPath, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", FileHash::sha1HashOfFileAtPath, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", FileHash::sha512HashOfFileAtPath,
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
         "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
        {"", FileHash::sha512HashOfFileAtPath,
         "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
         "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"},
        // The check value of CRC-32, most significant byte first.
        {"123456789", FileHash::crc32HashOfFileAtPath, "CBF43926"},
        {"", FileHash::crc32HashOfFileAtPath, "00000000"},
        {"", FileHash::md5HashOfFileAtPath, "D41D8CD98F00B204E9800998ECF8427E"},
    };
    TestSupport::ScratchFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const QString path = writeScratch(folder, QStringLiteral("c%1").arg(index++), c.contents);
        EXPECT_EQ(c.digest(path), c.expected);
    }
}

// The sizes lie just below, at and just above 4096, so the last block read may be full, short or a
// single byte. 3 * 4096 + 17 ends in a 17-byte rest, and 1 << 20 is exactly 256 blocks.
TEST(Digests, FilesAcrossChunkBoundariesHashAsTheWholeSequence)
{
    TestSupport::ScratchFolder folder;
    for (const qsizetype size : {qsizetype(1), qsizetype(4095), qsizetype(4096), qsizetype(4097), qsizetype(8192),
                                 qsizetype(3 * 4096 + 17), qsizetype(1 << 20)}) {
        SCOPED_TRACE(size);
        const QByteArray data = patternBytes(size);
        const QString path = writeScratch(folder, QStringLiteral("f%1").arg(size), data);
        // Padded with zeros to eight digits, since a small CRC would otherwise lose its leading
        // zeros and differ from the file's digest.
        EXPECT_EQ(FileHash::crc32HashOfFileAtPath(path),
                  QStringLiteral("%1").arg(referenceCrc32(data), 8, 16, QLatin1Char('0')).toUpper());
        EXPECT_EQ(FileHash::md5HashOfFileAtPath(path),
                  QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper()));
        EXPECT_EQ(FileHash::sha1HashOfFileAtPath(path),
                  QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper()));
    }
}

// Null is kept for a missing file, a folder and an empty path, so a caller can tell "could not
// read" from the digest of an empty file.
TEST(Digests, NothingReadableGivesNoDigest)
{
    TestSupport::ScratchFolder folder;
    for (const QString& path : {folder.filePath(QStringLiteral("missing")), folder.path(), QString()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(FileHash::md5HashOfFileAtPath(path).isNull());
        EXPECT_TRUE(FileHash::crc32HashOfFileAtPath(path).isNull());
        EXPECT_TRUE(FileHash::sha512HashOfFileAtPath(path).isNull());
    }
}

// The string digest stops at the first NUL, so "abc\0def" and "abc" share one digest. The length 7
// is passed explicitly because the constructors would otherwise stop at the NUL themselves and the
// test would prove nothing.
TEST(Digests, StringDigestIsOfUtf8BytesUpToTheFirstNul)
{
    EXPECT_EQ(MD5::md5(QStringLiteral("文档")), QStringLiteral("32536950C0EB5CB77D8024B690F5A038"));
    EXPECT_EQ(MD5::md5(QString::fromLatin1("abc\0def", 7)), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Data keeps every byte.
    EXPECT_NE(DataValidation::md5(QByteArray("abc\0def", 7)), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}
