// A user who may not change the password (user type 2) on a server of version 5: signed in, the menu
// gets neither the change-password nor the favourites item, and its eight items are all enabled.
#include "app/AppDelegate.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVStatusMenuItem.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

TEST(MenuWithoutAccountItems, UserType2OnServerVersion5GetsNeitherItem)
{
    AppFixture::startServer([](DocServerOptions& options) { options.serverVersion = 5; }, 0, 0, 2);
    AppFixture::claimDorvaneName();
    ASSERT_TRUE(AppFixture::signInAlice());
    AppDelegate delegate;
    delegate.addObservers();
    delegate.initialMenu();
    ASSERT_TRUE(AppFixture::startVolume(delegate));
    DVStatusMenu* menu = delegate.statusMenu();
    menu->validateItems();
    EXPECT_EQ(menu->items().size(), 8);
    for (const DVStatusMenuItem* item : menu->items())
        EXPECT_TRUE(item->isEnabled()) << "tag " << item->data().toInt();
    AppFixture::stopVolume(delegate);
    AppFixture::cleanMountPoint();
}
