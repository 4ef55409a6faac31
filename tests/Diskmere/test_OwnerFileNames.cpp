// Which document an owner file points at: the "~$" rules (full name, and the name shortened by one or two
// leading characters when enough of it is left) and LibreOffice's ".~lock.NAME#".
#include "Diskmere/OwnerFileNames.h"

#include <gtest/gtest.h>

TEST(OwnerFileNames, TheOwnerNameFindsItsDocumentsInTheFolderListing)
{
    const struct {
        QString owner;
        QStringList listing;
        QStringList found; // the candidates, in the order listed
    } cases[] = {
        {QStringLiteral("~$Memo.docx"), {QStringLiteral("Memo.docx"), QStringLiteral("~$Memo.docx")}, {QStringLiteral("Memo.docx")}},
        // Two characters shorter, 8 before the extension: both longer names count, in listing order.
        {QStringLiteral("~$port2024.docx"),
         {QStringLiteral("eport2024.docx"), QStringLiteral("Report2024.docx"), QStringLiteral("~$port2024.docx")},
         {QStringLiteral("eport2024.docx"), QStringLiteral("Report2024.docx")}},
        // Three characters shorter is too much.
        {QStringLiteral("~$port2024.docx"), {QStringLiteral("AReport2024.docx")}, {}},
        // Only 3 characters before the extension: no shortened name counts.
        {QStringLiteral("~$emo.docx"), {QStringLiteral("Memo.docx")}, {}},
        {QStringLiteral("~$emo.docx"), {QStringLiteral("emo.docx")}, {QStringLiteral("emo.docx")}},
        // Without an extension: its length minus one must exceed 5.
        {QStringLiteral("~$eadme"), {QStringLiteral("Readme")}, {}},
        {QStringLiteral("~$eadmeFile"), {QStringLiteral("ReadmeFile")}, {QStringLiteral("ReadmeFile")}},
        // The owner file is never its own document, and every "~$" is taken out.
        {QStringLiteral("~$~$Memo.docx"), {QStringLiteral("~$~$Memo.docx"), QStringLiteral("Memo.docx")}, {QStringLiteral("Memo.docx")}},
        {QStringLiteral("~$Memo.docx"), {QStringLiteral("memo.docx")}, {}},
        // LibreOffice names its document exactly.
        {QStringLiteral(".~lock.Memo.odt#"), {QStringLiteral("Memo.odt"), QStringLiteral("AMemo.odt")}, {QStringLiteral("Memo.odt")}},
        {QStringLiteral(".~lock.Report2024.odt#"), {QStringLiteral("XReport2024.odt")}, {}},
        {QStringLiteral(".~lock.Memo.odt#"), {QStringLiteral("Other.odt")}, {}},
        // Not an owner file at all.
        {QStringLiteral("Memo.odt"), {QStringLiteral("Memo.odt")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner.toStdString());
        EXPECT_EQ(OwnerFileNames::candidateDocuments(c.owner, c.listing), c.found);
    }
}

TEST(OwnerFileNames, OwnerFileNamesAndTheKeyOfTheirDocument)
{
    const struct {
        QString name;
        bool owner;
    } names[] = {
        {QStringLiteral("~$Memo.docx"), true},  {QStringLiteral(".~lock.Memo.odt#"), true},
        {QStringLiteral("a~$b"), true},         {QStringLiteral(".~lock.#"), false},
        {QStringLiteral(".~lock.Memo.odt"), false}, {QStringLiteral("Memo.odt"), false},
    };
    for (const auto& n : names)
        EXPECT_EQ(OwnerFileNames::isOwnerFileName(n.name), n.owner) << n.name.toStdString();

    // Both owner files of one document share a key; another folder or document does not.
    const QString key = OwnerFileNames::documentKey(QStringLiteral("/A/Team/.~lock.Memo.docx#"));
    EXPECT_EQ(OwnerFileNames::documentKey(QStringLiteral("/A/Team/~$memo.docx")), key);
    EXPECT_NE(OwnerFileNames::documentKey(QStringLiteral("/A/Other/~$Memo.docx")), key);
    EXPECT_NE(OwnerFileNames::documentKey(QStringLiteral("/A/Team/~$Plan.docx")), key);
}
