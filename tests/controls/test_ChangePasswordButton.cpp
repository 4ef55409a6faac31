// The settings window's change-password button against the local server: made by a layout, it asks for
// the user's information and shows itself only for users of type 1; a failing request keeps the layout's
// visibility.
#include "controls/DVChangePasswordButton.h"
#include "docserver/AccountStore.h"
#include "session/DVNetworking.h"
#include "tests/controls/controls_fixture.h"
#include "tests/session/rest_fixture.h"

#include <QWidget>
#include <memory>

namespace {

class ChangePasswordButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        server_.useForClient();
    }
    // Signs in an account of the user type.
    void signIn(const QString& account, int usertype)
    {
        Account wanted;
        wanted.account = account;
        wanted.name = account;
        wanted.usertype = usertype;
        server_.server().accounts().ensureAccount(wanted);
        server_.addAccount(account, QStringLiteral("secret"));
        ASSERT_EQ(RestTest::signInThroughClient(account, QStringLiteral("secret")), std::nullopt);
    }

    RestTest::LocalServer server_;
    QWidget pane_;
};

} // namespace

TEST_F(ChangePasswordButtonTest, ShownOnlyForUsersOfTypeOne)
{
    struct Case {
        const char* account;
        int usertype;
        bool hidden;
    };
    for (const Case& c : {Case{"local", 1, false}, Case{"outside", 2, true}}) {
        SCOPED_TRACE(c.account);
        signIn(QString::fromLatin1(c.account), c.usertype);
        const int before = server_.requestCount(QStringLiteral("user.get"));
        DVChangePasswordButton button(&pane_);
        ASSERT_TRUE(button.dicUserInfo());
        EXPECT_EQ(button.dicUserInfo()->value(QStringLiteral("account")).toString(), QString::fromLatin1(c.account));
        EXPECT_EQ(button.isHidden(), c.hidden);
        EXPECT_EQ(button.attributedTitle().text, QStringLiteral("Change Password"));
        EXPECT_EQ(server_.requestCount(QStringLiteral("user.get")), before + 1);
    }
}

TEST_F(ChangePasswordButtonTest, FailingRequestKeepsTheLayoutsVisibility)
{
    signIn(QStringLiteral("local"), 1);
    RestTest::signOutLocally();
    DVChangePasswordButton button(&pane_);
    EXPECT_FALSE(button.dicUserInfo());
    // The button did not touch its visibility: the layout's setting stands.
    EXPECT_FALSE(button.testAttribute(Qt::WA_WState_ExplicitShowHide));
    pane_.show();
    EXPECT_TRUE(button.isVisible());
}
