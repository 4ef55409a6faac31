// The status menu against the real Diskmere: which items are enabled signed out and signed in, the two
// account items, the menu's posts to Diskmere, the end of a killed service, and sign-out with a file on
// the volume held open.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVStatusMenuItem.h"
#include "docserver/RequestLog.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Expected titles and button texts go through the same table as the application's, so the
// comparisons do not depend on which language the table delivers. The key is the Chinese text
// itself, in UTF-8.
QString defaultText(const char* key)
{
    return Localization::text(LocalizationDefaultTable, QString::fromUtf8(key));
}

using AppFixture::volumeMounted;

// Each test gets a signed-in record and a fresh delegate with its observers and menu, but no
// running service. The tests call signInAndMount when they need the service and the volume, and
// TearDown takes everything down in the opposite order. The server and the claimed name are set up
// once for the whole suite.
class StatusMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        AppFixture::claimDorvaneName();
    }

    void SetUp() override
    {
        QString failure;
        ASSERT_TRUE(AppFixture::signInAlice(&failure)) << failure.toStdString();
        delegate = std::make_unique<AppDelegate>();
        delegate->addObservers();
        delegate->initialMenu();
        // A plain pointer obtained from the delegate; the tests use it only while the delegate
        // exists.
        menu = delegate->statusMenu();
    }

    void TearDown() override
    {
        // The volume is stopped through the delegate, so this comes before the reset. The mount
        // point is cleaned last, once nothing of this test should be using it.
        AppFixture::stopVolume(*delegate);
        delegate.reset();
        AppFixture::cleanMountPoint();
    }

    // ASSERT macros need a function that returns void, and a failure leaves this helper only, not
    // the test that called it.
    void signInAndMount() { ASSERT_TRUE(AppFixture::startVolume(*delegate)); }

    // The texts in menu order, so an index into this list is also the item's index in the menu.
    QStringList titles() const
    {
        QStringList list;
        for (const DVStatusMenuItem* item : menu->items())
            list << item->text();
        return list;
    }

    // The tags of the enabled items, after the validation of a showing.
    QList<int> enabledTags() const
    {
        // The enabled state is brought up to date by the validation, so without this call the list
        // could describe an earlier state of the menu.
        menu->validateItems();
        QList<int> tags;
        for (const DVStatusMenuItem* item : menu->items()) {
            if (item->isEnabled())
                tags << item->data().toInt();
        }
        // Sorted so that the comparison does not depend on the menu's order. Duplicates stay in,
        // which is why the signed-in list can start with two zeros.
        std::sort(tags.begin(), tags.end());
        return tags;
    }

    std::unique_ptr<AppDelegate> delegate;
    DVStatusMenu* menu = nullptr;
};

TEST_F(StatusMenu, SignedOutOnlyQuitAndDirectUploadAreEnabledSignedInAllWithTheAccountItems)
{
    ASSERT_EQ(menu->items().size(), 8);
    EXPECT_EQ(enabledTags(), (QList<int>{StatusMenuTagQuit, StatusMenuTagDirectUpload}));

    signInAndMount();
    // alice may change her password (user type 1) and the server is of version 6.
    ASSERT_EQ(menu->items().size(), 10);
    // The two account items stand at 7 and 8, in front of Quit, which is then at 9. The transfer,
    // direct upload and favourites test relies on index 7 as well.
    EXPECT_EQ(titles().at(7), defaultText("我的收藏"));
    EXPECT_EQ(titles().at(8), defaultText("修改密码"));
    EXPECT_EQ(menu->items().at(9)->data().toInt(), int(StatusMenuTagQuit));
    // Ten tags for ten items, so nothing is disabled.
    EXPECT_EQ(enabledTags(), (QList<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // The volume asked for again while the service runs: no second service, no second item.
    const pid_t service = delegate->diskServiceProcessIdentifier();
    delegate->userProtocolShowVolume();
    // The account items are added after a delay. Only when none is pending any more can the counts
    // below show that no second pair was added.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !delegate->accountItemsPending(); }, 20000));
    EXPECT_EQ(delegate->diskServiceProcessIdentifier(), service);
    EXPECT_EQ(menu->items().size(), 10);
    EXPECT_EQ(titles().count(defaultText("我的收藏")), 1);
    EXPECT_EQ(titles().count(defaultText("修改密码")), 1);
}

TEST_F(StatusMenu, TheTransferDirectUploadAndFavouritesItemsPostToDiskmere)
{
    signInAndMount();
    QStringList received;
    // The test listens for the same notifications in its own process, and each handler notes its
    // name, so the list shows both what was posted and in which order.
    for (const QString& name : {NotificationCallTransferWindow, NotificationShowDirctUploadPanel, NotificationOpenMyFavorites})
        DistributedNotificationCenter::defaultCenter().observe(name, delegate.get(), [&received, name] { received << name; });
    menu->validateItems();
    // The actions are addressed by position. Index 7 is the favourites item only while the account
    // items are in the menu, hence the sign-in and mount at the start.
    menu->performActionForItemAtIndex(2); // transfer
    menu->performActionForItemAtIndex(3); // direct upload
    menu->performActionForItemAtIndex(7); // favourites
    EXPECT_TRUE(TestSupport::waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList{NotificationCallTransferWindow, NotificationShowDirctUploadPanel, NotificationOpenMyFavorites}));
}

TEST_F(StatusMenu, AKilledServiceEndsTheSignedInMenuAndAsksForSignInWithoutAutoLogin)
{
    signInAndMount();
    const qsizetype from = TestSupport::logLines().size();
    // SIGKILL cannot be caught, so the service has no chance to announce its end; the delegate has
    // to notice by itself that the process is gone.
    ASSERT_EQ(::kill(delegate->diskServiceProcessIdentifier(), SIGKILL), 0);
    // Eight items again means that both account items have been removed.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return menu->items().size() == 8; }, 3000));
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("showLoginWindowAutoLoginIfNeeded: NO"), from, 1000));
    EXPECT_EQ(enabledTags(), (QList<int>{StatusMenuTagQuit, StatusMenuTagDirectUpload}));
    // A crash keeps the sign-in record: the next reopen may start the service again.
    EXPECT_TRUE(DVGlobeInformation::defaultGlobeInformation().isLogin());
}

TEST_F(StatusMenu, SignOutWithAFileHeldOpenAsksWhetherToForceIt)
{
    signInAndMount();
    ButtonAnswers answers;
    // An open descriptor on a folder inside the volume keeps the volume in use, so it cannot be
    // unmounted in the ordinary way. O_DIRECTORY makes the call fail if the path is not a folder.
    const int held = ::open(QFile::encodeName(Paths::mountPath() + QStringLiteral("/GroupDocuments.localized")).constData(),
                            O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);

    // Marked anew before each attempt, so that a wait cannot be satisfied by a line from the
    // previous one.
    qsizetype from = TestSupport::logLines().size();
    answers.pressed = {defaultText("取消退出")};
    delegate->performLogout();
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("取消注销"), from, 10000));
    EXPECT_EQ(answers.texts, QStringList{defaultText("您有在Dorvane中打开的文件未关闭")});
    // The condition is never true, so this waits the full 2.5 seconds. Service, volume and menu
    // are checked afterwards to show that a cancelled sign-out does not take effect late.
    TestSupport::waitUntil([] { return false; }, 2500); // a supervision round
    EXPECT_TRUE(delegate->serviceRunning());
    EXPECT_TRUE(volumeMounted());
    EXPECT_EQ(menu->items().size(), 10);

    from = TestSupport::logLines().size();
    answers.pressed = {defaultText("强制退出")};
    delegate->performLogout();
    // The descriptor is still open while this waits, so the forced way must succeed in spite of
    // it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !delegate->serviceRunning() && menu->items().size() == 8; }, 20000));
    ::close(held);
    EXPECT_FALSE(volumeMounted());
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("showLoginWindowAutoLoginIfNeeded: NO"), from, 1000));
    // Counted over both attempts: exactly one request means that the cancelled one did not sign
    // the user out on the server.
    EXPECT_EQ(AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.logout")).size(), 1);
    // Both checks read one snapshot, so the sign-in flag and the token belong to the same state.
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::defaultGlobeInformation().snapshot();
    EXPECT_FALSE(record.isLogin());
    EXPECT_TRUE(record.tokenID.isEmpty());

    // A second start without arguments finds nobody signed in and starts nothing.
    delegate->handOver({});
    TestSupport::waitUntil([] { return false; }, 500);
    EXPECT_FALSE(delegate->serviceRunning());
    // Asks the bus by name as well, since the delegate's own view would miss a service it does not
    // know about.
    EXPECT_FALSE(RunningApplication::isRunning(DiskmereBusName));
}

TEST_F(StatusMenu, AQuitWithAFileHeldOpenCanBeCancelledAndForced)
{
    signInAndMount();
    ButtonAnswers answers;
    const int held = ::open(QFile::encodeName(Paths::mountPath() + QStringLiteral("/GroupDocuments.localized")).constData(),
                            O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    answers.pressed = {defaultText("取消退出")};
    delegate->terminate();
    // Checked without waiting: the question is asked and answered inside terminate, so the
    // decision stands when it returns.
    EXPECT_FALSE(delegate->hasTerminated());
    EXPECT_TRUE(delegate->serviceRunning());

    answers.pressed = {defaultText("强制退出")};
    delegate->terminate();
    EXPECT_TRUE(delegate->hasTerminated());
    // Termination is already marked at this point while the service may still be ending, so only
    // the service is waited for.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !delegate->serviceRunning(); }, 20000));
    ::close(held);
    // One question for each attempt; the first answer is not remembered for the second.
    EXPECT_EQ(answers.texts.size(), 2);
    // A quit keeps the sign-in record.
    EXPECT_TRUE(DVGlobeInformation::defaultGlobeInformation().isLogin());
}

} // namespace
