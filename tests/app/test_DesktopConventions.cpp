// What the desktop shows of the application: each window's own title in each language, the status
// menu's window named after the product, the application's icon at the sizes trays and task switchers
// ask for, and the desktop entry naming the icon the install puts into the icon theme.
#include "app/AppDelegate.h"
#include "app/LoginWindowController.h"
#include "app/ServerSettingWindowController.h"
#include "app/UpdateWindowController.h"
#include "app/UserProtocolWindowController.h"
#include "app/updateProgressWindowController.h"
#include "session/Localization.h"
#include "session/ui/ClientPictures.h"
#include "tests/app/AppFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using Language = Localization::Language;

TEST(DesktopConventions, EachWindowHasItsOwnTitleInEachLanguage)
{
    AppFixture::startServer();
    AppDelegate delegate;
    const struct {
        Language language;
        QString signIn, serverSettings, terms, update;
    } cases[] = {
        {Language::SimplifiedChinese, QStringLiteral("登录"), QStringLiteral("服务器设置"), QStringLiteral("用户协议"), QStringLiteral("软件更新")},
        {Language::TraditionalChinese, QStringLiteral("登入"), QStringLiteral("伺服器設定"), QStringLiteral("使用者協議"), QStringLiteral("軟體更新")},
        {Language::English, QStringLiteral("Sign In"), QStringLiteral("Server Settings"), QStringLiteral("Terms of Use"), QStringLiteral("Software Update")},
    };
    for (const auto& c : cases) {
        Localization::setLanguage(c.language);
        LoginWindowController signIn(&delegate);
        ServerSettingWindowController serverSettings(&delegate);
        UserProtocolWindowController terms(&delegate);
        EXPECT_EQ(signIn.window()->windowTitle(), c.signIn);
        EXPECT_EQ(serverSettings.window()->windowTitle(), c.serverSettings);
        EXPECT_EQ(terms.window()->windowTitle(), c.terms);
        UpdateWindowController prompt(&delegate);
        updateProgressWindowController progress(&delegate);
        EXPECT_EQ(prompt.window()->windowTitle(), c.update);
        EXPECT_EQ(progress.window()->windowTitle(), c.update);
        TestSupport::waitUntil([&] { return !signIn.isBusy(); }, 30000);
    }
    Localization::setLanguage(std::nullopt);
}

TEST(DesktopConventions, TheIconComesAtEverySizeADesktopAsksFor)
{
    const QIcon icon = ClientPictures::applicationIcon();
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        ASSERT_FALSE(pixmap.isNull()) << side;
        EXPECT_EQ(pixmap.size(), QSize(side, side)) << side;
        // Drawn, not blank: the tile's red fills its middle row.
        const QImage image = pixmap.toImage();
        EXPECT_GT(image.pixelColor(side / 10 + 1, side / 2).red(), 150) << side;
    }
}

TEST(DesktopConventions, TheDesktopEntryNamesTheInstalledIcon)
{
    QFile entry(QStringLiteral(DORVANE_RESOURCE_SOURCE "/dorvane.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Icon=dorvane"));
    EXPECT_TRUE(lines.contains("Name=Dorvane"));
    QFile svg(QStringLiteral(DORVANE_RESOURCE_SOURCE "/icons/dorvane.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

} // namespace
