// The settings window's change-password button: it asks the server nothing itself, shows itself only for
// users of type 1 once its window handed it the user information, and keeps the layout's visibility
// without it.
#include "controls/DVChangePasswordButton.h"
#include "session/DVNetworking.h"
#include "tests/controls/controls_fixture.h"
#include "tests/session/rest_fixture.h"

#include <QWidget>

namespace {

class ChangePasswordButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        server_.useForClient();
    }

    RestTest::LocalServer server_;
    QWidget pane_;
};

} // namespace

TEST_F(ChangePasswordButtonTest, ShownOnlyForUsersOfTypeOne)
{
    struct Case {
        const char* usertype;
        bool hidden;
    };
    for (const Case& c : {Case{"1", false}, Case{"2", true}}) {
        SCOPED_TRACE(c.usertype);
        const int before = server_.requestCount(QStringLiteral("user.get"));
        DVChangePasswordButton button(&pane_);
        EXPECT_FALSE(button.dicUserInfo());
        button.setDicUserInfo(QVariantMap{{QStringLiteral("account"), QStringLiteral("local")},
                                          {QStringLiteral("usertype"), QString::fromLatin1(c.usertype)}});
        EXPECT_EQ(button.dicUserInfo()->value(QStringLiteral("account")).toString(), QStringLiteral("local"));
        EXPECT_EQ(button.isHidden(), c.hidden);
        EXPECT_EQ(button.attributedTitle().text, QStringLiteral("Change Password"));
        // The window fetches the information off the main thread; the button never blocks on the server.
        EXPECT_EQ(server_.requestCount(QStringLiteral("user.get")), before);
    }
}

TEST_F(ChangePasswordButtonTest, NoUserInformationKeepsTheLayoutsVisibility)
{
    DVChangePasswordButton button(&pane_);
    button.setDicUserInfo(std::nullopt);
    EXPECT_FALSE(button.dicUserInfo());
    // The button did not touch its visibility: the layout's setting stands.
    EXPECT_FALSE(button.testAttribute(Qt::WA_WState_ExplicitShowHide));
    pane_.show();
    EXPECT_TRUE(button.isVisible());
}
