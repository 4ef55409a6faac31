// The status-menu items with an install that lacks their string table and images: the key itself is
// shown and measured, and the views leave the missing icons out.
#include "controls/ControlsLook.h"
#include "controls/DVSearchMenuItem.h"
#include "controls/DVStatusMenuItemView.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/TestSupport.h"

#include <QFontMetricsF>
#include <QtMath>

TEST_F(ControlsTest, MissingTableShowsAndMeasuresTheKeyAndMissingImagesAreLeftOut)
{
    // Before any table is read: the tables are loaded once per process.
    TestSupport::ScratchFolder install;
    qputenv("DORVANE_RESOURCE_DIR", install.path().toUtf8());

    DVSearchMenuItem item;
    EXPECT_EQ(item.DVTitle().text, QStringLiteral("Search.title"));
    const QFontMetricsF metrics(ControlsLook::systemFont(13));
    EXPECT_EQ(item.view()->sizeHint().width(), qCeil(41 + metrics.horizontalAdvance(QStringLiteral("Search.title")) + 30));
    EXPECT_TRUE(item.DVImage().isNull());
    EXPECT_TRUE(item.DVGrayImage().isNull());

    // Drawn without an icon: the icon's square keeps the background.
    item.view()->resize(item.view()->sizeHint());
    const QImage drawn = picture(*item.view());
    const QRect icon = item.view()->imageRect();
    EXPECT_EQ(drawn.pixelColor(icon.center()), drawn.pixelColor(2, 2));
    qunsetenv("DORVANE_RESOURCE_DIR");
}
