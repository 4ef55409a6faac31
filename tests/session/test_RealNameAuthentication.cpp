// The link to the server's real-name authentication page: its language follows the string tables (the
// language of the alert it sits in), and every value is percent-encoded.
#include "session/RealNameAuthentication.h"

#include <gtest/gtest.h>

TEST(RealNameAuthentication, LanguageFollowsTheStringTables)
{
    const struct {
        const char* locale;
        const char* code;
    } cases[] = {
        {"zh_CN", "zh-cn"}, {"zh_TW", "zh-tw"}, {"zh_HK", "zh-tw"}, {"en_US", "en-us"}, {"de_DE", "en-us"},
    };
    const QByteArray saved = qgetenv("DORVANE_LANGUAGE");
    // With no language set explicitly, the environment variable decides. The loop changes nothing
    // else, so the expected codes hold only if the variable is read again on each turn.
    Localization::setLanguage(std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        qputenv("DORVANE_LANGUAGE", c.locale);
        EXPECT_EQ(RealNameAuthentication::languageCode(), QString::fromLatin1(c.code));
    }
    // `qgetenv` gives an empty array for an unset variable, so an empty saved value is restored by
    // unsetting.
    if (saved.isEmpty())
        qunsetenv("DORVANE_LANGUAGE");
    else
        qputenv("DORVANE_LANGUAGE", saved);
}

TEST(RealNameAuthentication, URLCarriesTheEncodedValues)
{
    // The token holds "&", "=" and "#", which become %26, %3D and %23. A raw "&" would end the
    // token and start another parameter.
    EXPECT_EQ(RealNameAuthentication::authenticationURLText(true, QStringLiteral("docs.example.com"), QStringLiteral("u-1"),
                                                            QStringLiteral("t&k=1#x"), QStringLiteral("zh-cn")),
              QStringLiteral("https://docs.example.com/#/auth?userid=u-1&tokenid=t%26k%3D1%23x&lang=zh-cn"));
    // The first argument selects http here, and the IPv6 address gets brackets so that its colons
    // are not taken for the one before a port.
    EXPECT_EQ(RealNameAuthentication::authenticationURLText(false, QStringLiteral("::1"), QStringLiteral("u"),
                                                            QStringLiteral("t"), QStringLiteral("en-us")),
              QStringLiteral("http://[::1]/#/auth?userid=u&tokenid=t&lang=en-us"));
}
