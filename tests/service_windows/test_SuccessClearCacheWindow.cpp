// The clear-cache notice under the offscreen platform: how the window looks in each language, a missing
// picture, and the fade that shows it and returns once it has gone.
#include "service_windows/DVSuccessClearCacheWindowController.h"
#include "service_windows/FadingClearCacheNotice.h"
#include "session/Localization.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using Localization::Language;

namespace {

// Checks the clear-cache notice in two ways: by building the window directly and reading its
// labels, size and flags, and by running the fade that shows one on screen. The texts depend on
// the process-wide language, so a test sets it before building a notice, and the fixture resets it
// afterwards. The fade blocks its caller, so its test watches the screen from a timer.
class SuccessClearCacheWindowTest : public ::testing::Test {
protected:
    void TearDown() override { Localization::setLanguage(std::nullopt); }

    // The language is set before the notice is built and stays set on return, so a caller that
    // needs another one must set it again.
    static int widthIn(Language language)
    {
        Localization::setLanguage(language);
        DVSuccessClearCacheWindowController notice;
        return notice.width();
    }
};

TEST_F(SuccessClearCacheWindowTest, TheTextFitsInEveryLanguage)
{
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese, Language::English}) {
        Localization::setLanguage(language);
        DVSuccessClearCacheWindowController notice;
        const QLabel* text = notice.txtSuccessClearCache();
        // The size hint is the room the text wants: it must fit the label, and from the label's
        // left edge it must also end inside the window.
        EXPECT_LE(text->sizeHint().width(), text->width()) << text->text().toStdString();
        EXPECT_LE(text->x() + text->sizeHint().width(), notice.width()) << text->text().toStdString();
    }
}

// The fade does not hand out its window, so it is searched for among the application's top-level
// widgets. Null means that no notice is showing at this moment.
DVSuccessClearCacheWindowController* visibleNotice()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* notice = qobject_cast<DVSuccessClearCacheWindowController*>(widget); notice && notice->isVisible())
            return notice;
    }
    return nullptr;
}

} // namespace

TEST_F(SuccessClearCacheWindowTest, FramelessBlackWithPictureAndWhiteText)
{
    Localization::setLanguage(Language::English);
    DVSuccessClearCacheWindowController notice;
    const Qt::WindowFlags flags = notice.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    for (const Qt::WindowType button : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                        Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_FALSE(flags & button) << button;
    EXPECT_TRUE(notice.windowTitle().isEmpty());
    EXPECT_TRUE(notice.autoFillBackground());
    EXPECT_EQ(notice.palette().color(QPalette::Window), QColor(Qt::black));

    ASSERT_NE(notice.imageSuccess(), nullptr);
    ASSERT_FALSE(notice.imageSuccess()->pixmap().isNull());
    // Measured in device-independent pixels, so a 72 by 72 picture with a pixel ratio of 2 also
    // counts as 36 by 36.
    EXPECT_EQ(notice.imageSuccess()->pixmap().deviceIndependentSize().toSize(), QSize(36, 36));

    QLabel* text = notice.txtSuccessClearCache();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("The cache has been cleared"));
    EXPECT_EQ(text->font().pixelSize(), 16);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(text->alignment() & Qt::AlignLeft);

    // English keeps the interface file's width, so the window is centred exactly.
    const QRect screen = notice.screen()->availableGeometry();
    // Integer centres round: a rectangle 300 wide starting at 0 has its centre at 149. One pixel
    // of difference, both axes added together, is therefore accepted.
    EXPECT_LE((notice.geometry().center() - screen.center()).manhattanLength(), 1);
}

TEST_F(SuccessClearCacheWindowTest, TheChineseTextsMakeTheWindowNarrower)
{
    // The notice's designed width, which the English text may widen.
    const int designed = 300;
    // A lower bound only, as the width the English text needs depends on the font in use.
    EXPECT_GE(widthIn(Language::English), designed);
    const struct {
        Language language;
        QString text;
    } cases[] = {{Language::SimplifiedChinese, QStringLiteral("缓存已清除完成")},
                 {Language::TraditionalChinese, QStringLiteral("快取已清除完成")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Localization::setLanguage(c.language);
        DVSuccessClearCacheWindowController notice;
        EXPECT_EQ(notice.txtSuccessClearCache()->text(), c.text);
        // Both Chinese texts give 300 - 55 = 245, while the height must equal that of another
        // notice built in the same language.
        EXPECT_EQ(notice.width(), designed - 55);
        EXPECT_EQ(notice.height(), DVSuccessClearCacheWindowController().height());
    }
}

TEST_F(SuccessClearCacheWindowTest, AMissingPictureLeavesTheImageEmpty)
{
    TestSupport::ScratchFolder emptyResources;
    // Pointing the resources at an empty folder has to happen before the notice is built, since
    // the picture and the texts are checked right after construction.
    qputenv("DORVANE_RESOURCE_DIR", emptyResources.path().toUtf8());
    {
        DVSuccessClearCacheWindowController notice;
        EXPECT_TRUE(notice.imageSuccess()->pixmap().isNull());
        // Without the string table the key itself shows, and that is the Chinese text.
        EXPECT_EQ(notice.txtSuccessClearCache()->text(), QStringLiteral("缓存已清除完成"));
        // Showing it and handling events proves that the window can also be painted without its
        // picture.
        notice.show();
        QApplication::processEvents();
    }
    // The variable belongs to the whole process; left set, it would take the resources away from
    // later tests.
    qunsetenv("DORVANE_RESOURCE_DIR");
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("WARRING: the picture images/clearCachefinished.png is missing")));
}

TEST_F(SuccessClearCacheWindowTest, TheFadeShowsTheNoticeAndReturnsOnceItHasGone)
{
    // Looks at the screen while the fade's own event loop turns.
    bool seen = false;
    double brightest = 0.0;
    // The timer fires inside the fade's event loop, on the same thread, so it can look at the
    // window while the call below is still blocking. At 10 ms it gets up to about a hundred looks
    // in a fade of 1000 ms.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (DVSuccessClearCacheWindowController* notice = visibleNotice()) {
            seen = true;
            // Keeps the highest opacity seen, since the last look may fall where the notice has
            // almost faded out.
            brightest = std::max(brightest, notice->windowOpacity());
        }
    });
    watch.start();
    FadingClearCacheNotice fading;
    fading.fadeInOut(1000);
    watch.stop();
    EXPECT_TRUE(seen) << "no notice was on screen during the fade";
    EXPECT_GT(brightest, 0.0);
    // Checked directly after the call with no further waiting, so the notice must be gone by the
    // time the fade returns.
    EXPECT_EQ(visibleNotice(), nullptr);
}
