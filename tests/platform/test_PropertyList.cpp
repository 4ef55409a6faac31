#include "platform/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(PropertyList, RoundTripsNestedValues)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("a.plist"));
    const QVariantMap inner{{QStringLiteral("u1"), true}, {QStringLiteral("u2"), false}};
    const QVariantMap root{{QStringLiteral("flags"), inner},
                           {QStringLiteral("name"), QStringLiteral("文档")},
                           {QStringLiteral("count"), qint64(42)},
                           {QStringLiteral("list"), QVariantList{QStringLiteral("x"), 1.5}}};
    ASSERT_TRUE(PropertyList::writeAtomically(path, root));
    const auto read = PropertyList::readDictionary(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, root);
}
