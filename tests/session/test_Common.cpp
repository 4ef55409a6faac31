// The REST client's small text and path tools.
#include "session/Common.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Common, LockHolderIsTheTrimmedNameBeforeTheFullWidthParenthesis)
{
    struct Case {
        QString causemsg;
        QString holder; // null: none
    };
    // The name lies between "locked by" and the full-width parenthesis, and spaces, line breaks
    // and the ideographic space U+3000 are trimmed from it. An ASCII parenthesis does not count,
    // so "Lin (lin)" gives no holder.
    const QList<Case> cases = {
        {QStringLiteral("The document is locked by  张三 （zhangsan）"), QStringLiteral("张三")},
        {QStringLiteral("locked by Lin Wei\u3000（lin）"), QStringLiteral("Lin Wei")},
        {QStringLiteral("locked by\nLin\n（lin）"), QStringLiteral("Lin")},
        {QStringLiteral("locked by Lin (lin)"), QString()},
        {QStringLiteral("文档已被锁定"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        const QString holder = Common::lockHolderFromCauseMessage(c.causemsg);
        // QString treats null and empty as equal, so the comparison below could not tell "none"
        // from an empty name.
        EXPECT_EQ(holder.isNull(), c.holder.isNull()) << c.causemsg.toStdString();
        EXPECT_EQ(holder, c.holder) << c.causemsg.toStdString();
    }
}

TEST(Common, CatchValueAnswersTheFirstGroupOfTheFirstMatch)
{
    // Both "a=1" and "b=2" match and each has two groups; the answer is "a", not "1" or "b".
    EXPECT_EQ(Common::catchValue(QStringLiteral("a=1;b=2"), QStringLiteral("([a-z])=(\\d)")), QStringLiteral("a"));
    // The dot has to match line breaks as well, or nothing would be found between "x:" and the "y"
    // on the next line.
    EXPECT_EQ(Common::catchValue(QStringLiteral("x: 1\ny: 2"), QStringLiteral("x:(.*)y")), QStringLiteral(" 1\n"));
    EXPECT_TRUE(Common::catchValue(QStringLiteral("abc"), QStringLiteral("abc")).isNull()); // no group
    EXPECT_TRUE(Common::catchValue(QStringLiteral("abc"), QStringLiteral("(z)")).isNull());
    EXPECT_TRUE(Common::catchValue(QStringLiteral("abc"), QStringLiteral("(unclosed")).isNull());
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("regex error is")));
}

TEST(Common, FirstPartOfATwoPartBody)
{
    const QByteArray body = "--B7\r\n\r\nfirst content\r\n--B7\r\n\r\n{\"a\":1}\r\n--B7--";
    // Exactly one line break is dropped after the boundary and one before the next. Two follow the
    // first "--B7", so one of them stays in the result.
    EXPECT_EQ(Common::getDataWithBoundary(QStringLiteral("--B7"), body), QByteArray("\r\nfirst content"));
    EXPECT_EQ(Common::getDataWithBoundary(QStringLiteral("B7"), "B7\r\nC1\r\nB7\r\nC2\r\nB7--"), QByteArray("C1"));
    // Malformed bodies give nothing rather than bytes from the wrong place.
    EXPECT_TRUE(Common::getDataWithBoundary(QStringLiteral("B7"), "no boundary here").isEmpty());
    EXPECT_TRUE(Common::getDataWithBoundary(QStringLiteral("B7"), "B7 only one").isEmpty());
    // No bytes lie between the first two boundaries, fewer than the four of the two line breaks to
    // drop, so the length must not be taken as 0 - 4.
    EXPECT_TRUE(Common::getDataWithBoundary(QStringLiteral("B7"), "B7B7B7").isEmpty());
    // An empty boundary would be found at every position, so it has to give nothing even for a
    // well-formed body.
    EXPECT_TRUE(Common::getDataWithBoundary(QString(), body).isEmpty());
}

TEST(Common, PathTests)
{
    // The root and the group folder itself are protected, but not what lies inside that folder; an
    // empty path is not taken for the root.
    EXPECT_TRUE(Common::isUndeleteNode(QStringLiteral("/")));
    EXPECT_TRUE(Common::isUndeleteNode(QStringLiteral("/GroupDocuments.localized")));
    EXPECT_FALSE(Common::isUndeleteNode(QStringLiteral("/GroupDocuments.localized/Team")));
    EXPECT_FALSE(Common::isUndeleteNode(QString()));

    EXPECT_TRUE(Common::isParentPathSame(QStringLiteral("/a/b/x.txt"), QStringLiteral("/a/b/y.txt")));
    EXPECT_FALSE(Common::isParentPathSame(QStringLiteral("/a/b/x.txt"), QStringLiteral("/a/c/x.txt")));
}

TEST(Common, RootPathIsTheDocRootBesideTheBundledStore)
{
    TestSupport::ScratchFolder resources;
    qputenv("DORVANE_RESOURCE_DIR", resources.path().toUtf8());
    EXPECT_TRUE(Common::getRootPath().isNull()); // no bundled store
    // An empty file is enough: the answer depends on the store being there, not on its content.
    // The call above found none, so the result must not be remembered between calls.
    ASSERT_TRUE(TestSupport::writeFile(resources.filePath(QStringLiteral("dorvane.sqlite")), {}));
    // The test never creates DocRoot; the path is built from the resource folder and ends with a
    // slash.
    EXPECT_EQ(Common::getRootPath(), resources.path() + QStringLiteral("/DocRoot/"));
    qunsetenv("DORVANE_RESOURCE_DIR");
}
