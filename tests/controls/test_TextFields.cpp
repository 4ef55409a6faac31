// The text fields in a test window: their focus notifications (Tab moves them, a window switch does
// not), the tag as text, the port check over a table of edits, and the editing keys.
#include "controls/ColorfulView.h"
#include "controls/ControlsLook.h"
#include "controls/DVPasswordsTextField.h"
#include "controls/DVServerSettingTextField.h"
#include "controls/DVUserTextField.h"
#include "controls/InputDetectFormatter.h"
#include "platform/NotificationCenter.h"
#include "tests/controls/controls_fixture.h"

#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// Fixture that puts one field of each kind into a plain window, which each test shows for itself,
// and records what the shared notification centre posts meanwhile.
class TextFieldsTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        // The three fields are created in the order Tab should visit them, because Qt chains new
        // child widgets into the focus order as they are made. The first test relies on the user
        // field coming first and the password field next.
        user_ = new DVUserTextField(window_.get());
        password_ = new DVPasswordsTextField(window_.get());
        server_ = new DVServerSettingTextField(window_.get());
        for (QWidget* field : {static_cast<QWidget*>(user_), static_cast<QWidget*>(password_), static_cast<QWidget*>(server_)})
            layout->addWidget(field);
        // No context object is given here, so nothing ends this connection by itself. The lambda
        // writes into the fixture, and the handle is kept so that TearDown can cut the connection.
        connection_ = QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::notificationPosted,
                                       [this](const QString& name, const QVariantMap& info) {
                                           posted_ << name;
                                           infos_ << info;
                                       });
    }
    void TearDown() override
    {
        // The notification centre is shared and outlives the fixture. Cutting the connection first
        // also keeps whatever the fields post while being destroyed out of the lists.
        QObject::disconnect(connection_);
        window_.reset();
        ControlsTest::TearDown();
    }
    // A failed ASSERT here leaves just this helper; the calling test is marked as failed but
    // carries on.
    void showActive(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    std::unique_ptr<QWidget> window_;
    DVUserTextField* user_ = nullptr;
    DVPasswordsTextField* password_ = nullptr;
    DVServerSettingTextField* server_ = nullptr;
    QMetaObject::Connection connection_;
    // posted_ and infos_ grow together: entry i of one belongs to entry i of the other. Code that
    // removes from one must remove the same index from the other.
    QStringList posted_;
    QList<QVariantMap> infos_;
};

} // namespace

TEST_F(TextFieldsTest, TabPostsDeactiveThenActiveAndAWindowSwitchNothing)
{
    // The window gives its first field the focus when it opens.
    showActive(*window_);
    EXPECT_EQ(posted_, QStringList{QStringLiteral("NotificationUserActive")});
    posted_.clear();
    QTest::keyClick(user_, Qt::Key_Tab);
    EXPECT_EQ(posted_, (QStringList{QStringLiteral("NotificationUserDeactive"), QStringLiteral("NotificationPasswordsActive")}));
    EXPECT_EQ(window_->focusWidget(), password_);

    posted_.clear();
    // Activating a second window takes the keyboard focus from the password field and activating
    // the first gives it back. Neither change may be reported, although the widget receives
    // ordinary focus events for both.
    QWidget other;
    showActive(other);
    showActive(*window_);
    EXPECT_TRUE(posted_.isEmpty()) << posted_.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(window_->focusWidget(), password_);
}

TEST_F(TextFieldsTest, ServerFieldsSendTheirTagAsText)
{
    showActive(*window_);
    // Tag 0 is tried as well as 3, because a zero tag must still arrive as the text "0" and not be
    // left out or sent empty.
    for (const qlonglong tag : {0LL, 3LL}) {
        SCOPED_TRACE(tag);
        server_->setTag(tag);
        posted_.clear();
        infos_.clear();
        // The focus moves onto the server field and off it again, so one pass yields one
        // notification of each kind from it, plus those of the user field, which are dropped
        // below.
        server_->setFocus(Qt::MouseFocusReason);
        user_->setFocus(Qt::MouseFocusReason);
        // Walking backwards means that a removal shifts just the entries already looked at. Both
        // lists lose the same index and so stay paired.
        for (qsizetype i = posted_.size() - 1; i >= 0; --i) {
            if (!posted_.at(i).startsWith(QStringLiteral("NotificationDVServerSettingTextField"))) {
                posted_.removeAt(i);
                infos_.removeAt(i);
            }
        }
        ASSERT_EQ(posted_.size(), 2);
        EXPECT_EQ(posted_.at(0), QStringLiteral("NotificationDVServerSettingTextFieldActive"));
        // The whole map is compared, so an additional key fails the test, and so does a tag sent
        // as a number instead of text.
        EXPECT_EQ(infos_.at(0), (QVariantMap{{QStringLiteral("Active"), QString::number(tag)}}));
        EXPECT_EQ(posted_.at(1), QStringLiteral("NotificationDVServerSettingTextFieldDeactive"));
        EXPECT_EQ(infos_.at(1), (QVariantMap{{QStringLiteral("Deactive"), QString::number(tag)}}));
    }
    EXPECT_TRUE(sameCmyk(server_->color_Active(), ControlsLook::accentRed()));
    EXPECT_EQ(server_->color_Deactive(), QColor::fromRgbF(0, 0, 0, 0.42f));
}

TEST_F(TextFieldsTest, PortCheckOverATableOfEdits)
{
    enum class Edit { Type, Paste, Backspaces, SelectAllAndType };
    struct Case {
        const char* name;
        QString start;
        Edit edit;
        // For Backspaces this is the number of key presses written as text; for the other edits it
        // is what is typed or pasted.
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"highest port", QStringLiteral("6553"), Edit::Type, QStringLiteral("5"), QStringLiteral("65535")},
        {"one past it", QStringLiteral("6553"), Edit::Type, QStringLiteral("6"), QStringLiteral("6553")},
        {"zero", {}, Edit::Type, QStringLiteral("0"), QStringLiteral("0")},
        {"leading zeros", {}, Edit::Type, QStringLiteral("00080"), QStringLiteral("00080")},
        {"deleting to empty", QStringLiteral("80"), Edit::Backspaces, QStringLiteral("2"), QString()},
        {"pasted letter", {}, Edit::Paste, QStringLiteral("8a"), QString()},
        {"pasted digits", QStringLiteral("8"), Edit::Paste, QStringLiteral("443"), QStringLiteral("8443")},
        {"minus", {}, Edit::Type, QStringLiteral("-"), QString()},
        {"full stop", QStringLiteral("80"), Edit::Type, QStringLiteral("."), QStringLiteral("80")},
        {"letter over a selection", QStringLiteral("80"), Edit::SelectAllAndType, QStringLiteral("x"), QStringLiteral("x")},
    };
    QLineEdit port(window_.get());
    new InputDetectFormatter(&port);
    window_->layout()->addWidget(&port);
    showActive(*window_);
    port.setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.setText(c.start);
        // The cursor goes behind the start text with nothing selected, so the input is appended: a
        // start of 8 and a pasted 443 give 8443.
        port.end(false);
        switch (c.edit) {
        case Edit::Type:
            // The keys arrive one by one, so the check sees every intermediate text: 00080 passes
            // through 0, 00, 000 and 0008. A 6 after 6553 would make 65536, one above the highest
            // port, and the field keeps 6553.
            QTest::keyClicks(&port, c.input);
            break;
        case Edit::Paste:
            // A paste reaches the field as one edit. That is why 8a leaves it empty: the text is
            // refused as a whole and its leading digit is not kept.
            QGuiApplication::clipboard()->setText(c.input);
            QTest::keyClick(&port, Qt::Key_V, Qt::ControlModifier);
            break;
        case Edit::Backspaces:
            // An input of 2 takes 80 to 8 and then to the empty text, which the check must let
            // through or the field could not be cleared.
            for (int i = 0; i < c.input.toInt(); ++i)
                QTest::keyClick(&port, Qt::Key_Backspace);
            break;
        case Edit::SelectAllAndType:
            QTest::keyClick(&port, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(&port, c.input);
            break;
        }
        EXPECT_EQ(port.text(), c.expected);
    }
    // The field lives on the stack, so it is taken from its parent before it goes out of scope;
    // window_ itself is destroyed later, in TearDown.
    port.setParent(nullptr);
}

TEST_F(TextFieldsTest, PasswordIsNeverCopied)
{
    showActive(*window_);
    password_->setFocus();
    QTest::keyClicks(password_, QStringLiteral("secret"));
    // A known text goes onto the clipboard first, so finding it unchanged afterwards shows that
    // neither the copy nor the cut wrote to it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Everything is selected first, because without a selection copy and cut do nothing in any
    // line edit and the test would prove nothing.
    QTest::keyClick(password_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(password_, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(password_, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(password_->echoMode(), QLineEdit::Password);
}

TEST_F(TextFieldsTest, ColourViewFillsItself)
{
    ColorfulView view;
    view.resize(20, 20);
    // The comparison goes through rgb(), which has 8 bits per channel. QColor keeps 16 bits, and a
    // colour made from fractions such as 0.988 need not equal one read back from a picture.
    EXPECT_EQ(pixel(view, 10, 10).rgb(), QColor::fromRgbF(0.988f, 0.988f, 0.98f).rgb());
    view.setBackgroundColor(Qt::blue);
    EXPECT_EQ(pixel(view, 10, 10), QColor(Qt::blue));
}
