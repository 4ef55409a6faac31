// Where a link-search message ends: the first complete JSON value, strings and escapes minded, the rest
// kept; bytes that can never become a message are dropped so that the next one parses.
#include "Diskmere/LinkSearchBuffer.h"

#include <QJsonObject>
#include <gtest/gtest.h>

TEST(LinkSearchBuffer, FindsTheEndOfEachValueAndKeepsTheRest)
{
    const struct {
        const char* what;
        QList<QByteArray> reads;
        QStringList texts;  // the "RightService" texts of the values handed on, in order
        qsizetype pending;  // bytes left waiting
    } cases[] = {
        {"one value", {"{\"RightService\": \"a\"}"}, {"a"}, 0},
        {"two in one read", {"{\"RightService\": \"a\"}\n{\"RightService\": \"b\"}"}, {"a", "b"}, 0},
        {"the end of one and the start of the next", {"{\"RightService\": \"a\"} {\"Right", "Service\": \"b\"}"}, {"a", "b"}, 0},
        {"braces and quotes inside a string", {"{\"RightService\": \"x}\\\"{]\"}"}, {"x}\"{]"}, 0},
        {"an escaped backslash before the closing quote", {"{\"RightService\": \"c:\\\\\"", "}"}, {"c:\\"}, 0},
        {"unfinished", {"{\"RightService\": \"a"}, {}, 19},
        {"a value that ends and does not parse drops all", {"{\"RightService\": ]{\"RightService\": \"b\"}"}, {}, 0},
        {"a good value after a dropped one", {"{\"a\" 1}", "{\"RightService\": \"b\"}"}, {"b"}, 0},
        {"a stray word", {"hello {\"RightService\": \"b\"}"}, {}, 0},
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

TEST(LinkSearchBuffer, AValueThatGrowsPastTheLimitIsDropped)
{
    LinkSearchBuffer buffer;
    EXPECT_TRUE(buffer.append("{\"RightService\": \"" + QByteArray(LinkSearchBuffer::kMaxBytes, 'x')).isEmpty());
    EXPECT_EQ(buffer.pendingSize(), 0);
    EXPECT_EQ(buffer.append("{\"RightService\": \"b\"}").size(), 1);
}
