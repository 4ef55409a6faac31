// The change-password window against the local server: the local checks in their order never reach the
// server, Return follows its rules, typing clears the message, each server outcome shows its text and
// closes the window or keeps it, a real change moves the remembered password along, and the hint follows
// the server's strong-password setting.
#include "app/DVChangePasswordController.h"
#include "app/RememberedAccount.h"
#include "docserver/AccountStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString text(const char* key)
{
    return Localization::text(LocalizationDefaultTable, QString::fromUtf8(key));
}

class ChangePasswordWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        ASSERT_TRUE(AppFixture::signInAlice());
    }
    void SetUp() override
    {
        controller = std::make_unique<DVChangePasswordController>();
        controller->showWindow();
        QWidget* window = controller->window();
        oldField = window->findChild<QLineEdit*>(QStringLiteral("oldPassword"));
        newField = window->findChild<QLineEdit*>(QStringLiteral("theNewpassword"));
        confirmField = window->findChild<QLineEdit*>(QStringLiteral("comfirmPassword"));
        message = window->findChild<QLabel*>(QStringLiteral("errorMessage"));
        ok = window->findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(oldField && newField && confirmField && message && ok);
        // The server setting comes first; the window takes no change before it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ok->isEnabled(); }, 30000));
    }
    void TearDown() override
    {
        AppFixture::server().faults().clear();
        // A test that changed the password leaves alice as the others expect her.
        AppFixture::server().accounts().setPassword(AppFixture::aliceUserID(), "alice-password");
    }

    static qsizetype changesSent()
    {
        return AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.modifypassword")).size();
    }
    void fill(const QString& oldText, const QString& newText, const QString& confirmation)
    {
        oldField->setText(oldText);
        newField->setText(newText);
        confirmField->setText(confirmation);
    }
    static void failWith(qint64 code)
    {
        Fault refusal;
        refusal.target = QStringLiteral("auth1.modifypassword");
        refusal.errcode = code;
        AppFixture::server().faults().add(refusal);
    }
    // Sends a filled form and waits for the answer.
    void submit()
    {
        const QString before = message->text();
        message->setText(QStringLiteral(" "));
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return message->text() != QLatin1String(" ") && ok->isEnabled(); }, 30000))
            << before.toStdString();
    }

    std::unique_ptr<DVChangePasswordController> controller;
    QLineEdit* oldField = nullptr;
    QLineEdit* newField = nullptr;
    QLineEdit* confirmField = nullptr;
    QLabel* message = nullptr;
    QPushButton* ok = nullptr;
};

TEST_F(ChangePasswordWindow, LocalChecksStopAtTheFirstFaultAndSendNothing)
{
    const struct {
        const char* oldText;
        const char* newText;
        const char* confirmation;
        const char* shown;
    } cases[] = {
        {"", "", "", "旧密码不能为空。"},
        {"old", "", "", "新密码不能为空。"},
        {"old", "new", "", "确认新密码不能为空。"},
        // The mismatch wins over a new password equal to the old one.
        {"old", "old", "other", "两次输入的密码不一致。"},
        {"old", "new", "new ", "两次输入的密码不一致。"},
        {"Old", "Old", "Old", "新密码不能和旧密码相同。"},
    };
    const qsizetype before = changesSent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        fill(QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText), QString::fromUtf8(c.confirmation));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(message->text(), text(c.shown));
    }
    QTest::qWait(200);
    EXPECT_EQ(changesSent(), before);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(ChangePasswordWindow, ReturnAndTypingFollowTheirRules)
{
    // Return in the confirmation field checks whatever is there.
    QTest::keyClick(confirmField, Qt::Key_Return);
    EXPECT_EQ(message->text(), text("旧密码不能为空。"));
    // Typing clears the message.
    QTest::keyClicks(oldField, QStringLiteral("o"));
    EXPECT_EQ(message->text(), QStringLiteral(" "));
    // Return in the old or the new field with the form not filled: nothing at all.
    newField->setText(QStringLiteral("n"));
    QTest::keyClick(oldField, Qt::Key_Return);
    QTest::keyClick(newField, Qt::Key_Enter);
    EXPECT_EQ(message->text(), QStringLiteral(" "));
    // Filled, Return in the old field checks too.
    confirmField->setText(QStringLiteral("x"));
    QTest::keyClick(oldField, Qt::Key_Return);
    EXPECT_EQ(message->text(), text("两次输入的密码不一致。"));
    // Escape is Cancel.
    QTest::keyClick(oldField, Qt::Key_Escape);
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(ChangePasswordWindow, ServerRefusalsShowTheirTextsAndALockClosesTheWindow)
{
    const struct {
        qint64 code;
        QString shown;
        bool closes;
    } cases[] = {
        {401035, Localization::text(QStringLiteral("Messages"), QStringLiteral("401035")), false},
        {401026, Localization::text(QStringLiteral("Messages"), QStringLiteral("401026")), false},
        {403001, text("新密码不符合要求。"), false},
        {401020, text("账号已被锁定。"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        failWith(c.code);
        fill(QStringLiteral("alice-password"), QStringLiteral("next-1"), QStringLiteral("next-1"));
        submit();
        EXPECT_EQ(message->text(), c.shown);
        QTest::qWait(1200);
        EXPECT_TRUE(controller->window()->isVisible());
        if (c.closes) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller->window()->isVisible(); }, 5000));
        }
    }
    // The password did not change.
    EXPECT_TRUE(AppFixture::signInAlice());
}

TEST_F(ChangePasswordWindow, AWrongOldPasswordAndADroppedConnectionKeepTheWindow)
{
    fill(QStringLiteral("not-alices"), QStringLiteral("next-1"), QStringLiteral("next-1"));
    submit();
    EXPECT_EQ(message->text(), Localization::text(QStringLiteral("Messages"), QStringLiteral("401003")));

    Fault drop;
    drop.target = QStringLiteral("auth1.modifypassword");
    drop.kind = Fault::Kind::Drop;
    drop.times = 0; // the client's own retry meets it too
    AppFixture::server().faults().add(drop);
    fill(QStringLiteral("alice-password"), QStringLiteral("next-1"), QStringLiteral("next-1"));
    submit();
    // The network's text in the user's language, not a verdict on the new password.
    EXPECT_EQ(message->text(), text("无法连接到服务器，请检查服务器地址和端口。"));
    QTest::qWait(1200);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(AppFixture::signInAlice());
}

TEST_F(ChangePasswordWindow, ASuccessChangesTheServersPasswordAndTheRememberedOne)
{
    ASSERT_TRUE(RememberedAccount::remember(QStringLiteral("alice"), QStringLiteral("alice-password"), true));
    fill(QStringLiteral("alice-password"), QStringLiteral("alice-next-2"), QStringLiteral("alice-next-2"));
    submit();
    EXPECT_EQ(message->text(), text("修改成功"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller->window()->isVisible(); }, 5000));

    QString remembered;
    ASSERT_TRUE(RememberedAccount::read().password(remembered));
    EXPECT_EQ(remembered, QStringLiteral("alice-next-2"));
    EXPECT_TRUE(RememberedAccount::read().autoLogin());
    // The old password no longer signs in, the new one does.
    EXPECT_FALSE(AppFixture::signInAlice());
    std::optional<DVError> error;
    DVNetworking::sharedNetworking().loginWithAccountName(QStringLiteral("alice"), QStringLiteral("alice-next-2"),
                                                          [&](const std::optional<DVError>& e) { error = e; });
    EXPECT_FALSE(error);
}

TEST_F(ChangePasswordWindow, ASlowServerGetsOneChangeWhileTheWindowWaits)
{
    Fault slow;
    slow.target = QStringLiteral("auth1.modifypassword");
    slow.errcode = 401026;
    slow.delayMs = 1500; // the refusal comes late
    AppFixture::server().faults().add(slow);
    const qsizetype before = changesSent();
    fill(QStringLiteral("alice-password"), QStringLiteral("next-1"), QStringLiteral("next-1"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // Busy: OK is off, and neither a second click nor Return starts another change.
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::keyClick(confirmField, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ok->isEnabled(); }, 30000));
    EXPECT_EQ(message->text(), Localization::text(QStringLiteral("Messages"), QStringLiteral("401026")));
    QTest::qWait(300);
    EXPECT_EQ(changesSent(), before + 1);
}

TEST_F(ChangePasswordWindow, AfterATicketSignInNothingIsSent)
{
    // A sign-in by ticket names no account for a password sign-in.
    DVNetworking::sharedNetworking().setNotLoginAccountName(QString());
    DVChangePasswordController ticketWindow;
    ticketWindow.showWindow();
    QWidget* window = ticketWindow.window();
    auto* okButton = window->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return okButton->isEnabled(); }, 30000));
    // The sign-in record's account is shown.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("accountValue"))->text(), QStringLiteral("alice"));
    window->findChild<QLineEdit*>(QStringLiteral("oldPassword"))->setText(QStringLiteral("alice-password"));
    window->findChild<QLineEdit*>(QStringLiteral("theNewpassword"))->setText(QStringLiteral("next-1"));
    window->findChild<QLineEdit*>(QStringLiteral("comfirmPassword"))->setText(QStringLiteral("next-1"));
    const qsizetype before = changesSent();
    auto* shown = window->findChild<QLabel*>(QStringLiteral("errorMessage"));
    QTest::mouseClick(okButton, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown->text() != QLatin1String(" ") && okButton->isEnabled(); }, 30000));
    DVNetworking::sharedNetworking().setNotLoginAccountName(QStringLiteral("alice"));
    EXPECT_EQ(shown->text(), text("请先使用账号和密码登录，再修改密码。"));
    EXPECT_EQ(changesSent(), before);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ChangePasswordWindow, TheHintFollowsTheStrongPasswordSetting)
{
    const QLabel* hint = controller->window()->findChild<QLabel*>(QStringLiteral("passwordRegulation"));
    EXPECT_EQ(hint->text(), text("弱密码提示"));
    Fault strong;
    strong.target = QStringLiteral("auth1.getconfig");
    strong.kind = Fault::Kind::Reply;
    strong.reply = QJsonObject{{QStringLiteral("enable_strong_pwd"), true}};
    AppFixture::server().faults().add(strong);
    DVChangePasswordController strongWindow;
    strongWindow.showWindow();
    const QLabel* strongHint = strongWindow.window()->findChild<QLabel*>(QStringLiteral("passwordRegulation"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return strongHint->text() == text("强密码提示"); }, 30000));
    // The account shown is the one of the password sign-in, as plain text.
    const QLabel* account = strongWindow.window()->findChild<QLabel*>(QStringLiteral("accountValue"));
    EXPECT_EQ(account->text(), QStringLiteral("alice"));
    EXPECT_EQ(account->textFormat(), Qt::PlainText);
}

} // namespace
