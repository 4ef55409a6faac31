// Where a link-search message ends: at its "\r\n", the rest kept for the next read; a message that does
// not parse, or that is too long, is dropped alone and its neighbours are handed on.
#include "Diskmere/LinkSearchBuffer.h"

#include <QJsonObject>
#include <gtest/gtest.h>

TEST(LinkSearchBuffer, HandsOnEachMessageUpToItsEndAndDropsOnlyTheBadOnes)
{
    const struct {
        const char* what;
        QList<QByteArray> reads;
        QStringList texts;  // the "RightService" texts of the values handed on, in order
        qsizetype pending;  // bytes left waiting
    } cases[] = {
        {"one message", {"{\"RightService\": \"a\"}\r\n"}, {"a"}, 0},
        {"two in one read", {"{\"RightService\": \"a\"}\r\n{\"RightService\": \"b\"}\r\n"}, {"a", "b"}, 0},
        {"the end of one and the start of the next", {"{\"RightService\": \"a\"}\r\n{\"Right", "Service\": \"b\"}\r\n"}, {"a", "b"}, 0},
        {"a terminator cut between two reads", {"{\"RightService\": \"a\"}\r", "\n"}, {"a"}, 0},
        {"an indented value", {"{\n    \"RightService\": \"x}\\\"{]\"\n}\n\r\n"}, {"x}\"{]"}, 0},
        {"unfinished", {"{\"RightService\": \"a"}, {}, 19},
        {"braces that never close drop that message alone",
         {"{\"RightService\": {\"a\": [\r\n{\"RightService\": \"b\"}\r\n"}, {"b"}, 0},
        {"a value that does not parse, then a good one", {"{\"RightService\": ]\r\n", "{\"RightService\": \"b\"}\r\n"}, {"b"}, 0},
        {"a stray word between two messages",
         {"{\"RightService\": \"a\"}\r\nhello\r\n{\"RightService\": \"b\"}\r\n"}, {"a", "b"}, 0},
        {"empty lines", {"\r\n\r\n{\"RightService\": \"a\"}\r\n"}, {"a"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkSearchBuffer buffer;
        QStringList texts;
        for (const QByteArray& read : c.reads) {
            for (const QJsonDocument& value : buffer.append(read))
                texts << value.object().value(QStringLiteral("RightService")).toString();
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(buffer.pendingSize(), c.pending);
    }
}

TEST(LinkSearchBuffer, AMessageLongerThanTheLimitIsPassedOverToItsEnd)
{
    const QByteArray good("{\"RightService\": \"b\"}\r\n");
    // In one read, with its neighbours.
    LinkSearchBuffer one;
    EXPECT_EQ(one.append(good + "{\"RightService\": \"" + QByteArray(LinkSearchBuffer::kMaxBytes, 'x') + "\"}\r\n" + good).size(), 2);
    // In many reads: nothing is held past the limit, and the message after its end is whole.
    LinkSearchBuffer many;
    EXPECT_TRUE(many.append("{\"RightService\": \"" + QByteArray(LinkSearchBuffer::kMaxBytes, 'x')).isEmpty());
    EXPECT_LE(many.pendingSize(), 1);
    EXPECT_TRUE(many.append(QByteArray(LinkSearchBuffer::kMaxBytes, 'y') + "{\"RightService\": \"c\"}\r").isEmpty());
    EXPECT_LE(many.pendingSize(), 1);
    const QList<QJsonDocument> after = many.append("\n" + good);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().object().value(QStringLiteral("RightService")).toString(), QStringLiteral("b"));
}
