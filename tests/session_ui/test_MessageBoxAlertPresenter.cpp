// The Qt message boxes of the alerts, under the offscreen platform: what a box shows, answering it with
// a click, Escape or its check box, the link line of the authentication alert, alerts from several
// threads one box at a time, and the automatic mode that shows no box at all.
#include "session/AlertPresenter.h"
#include "session/DVAlert.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "session/ui/MessageBoxAlertPresenter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Localization::Language;

namespace {

// Takes the URLs QDesktopServices would hand to the web browser.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by its name, so it must stay a slot known to the
    // meta-object system. That is why the class needs Q_OBJECT and the file includes its own moc
    // output at the end.
    void open(const QUrl& url) { opened << url; }
};

// Language, automatic mode and the installed presenter are reached through static calls and
// outlast a single test, so SetUp pins all three and TearDown releases them.
class MessageBoxAlertPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::setLanguage(Language::SimplifiedChinese);
        AlertPresenter::setAutomaticMode(false);
        AlertPresenter::install(&presenter);
    }
    void TearDown() override
    {
        // The presenter is a member of the fixture and is destroyed after TearDown, so it must be
        // uninstalled here before the pointer goes stale.
        AlertPresenter::install(nullptr);
        AlertPresenter::setAutomaticMode(std::nullopt);
        Localization::setLanguage(std::nullopt);
    }

    // Waits for the next box and answers whatever it shows.
    QMessageBox* waitForBox()
    {
        // The box may exist before it is on screen, so both conditions are polled.
        QMessageBox* box = nullptr;
        TestSupport::waitUntil([&] {
            box = presenter.currentMessageBox();
            return box && box->isVisible();
        });
        // Checked again because the wait can run out with a box that never became visible. Callers
        // get null then and have to assert on it.
        return box && box->isVisible() ? box : nullptr;
    }

    static QPushButton* button(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == title)
                return qobject_cast<QPushButton*>(b);
        }
        return nullptr;
    }

    // The label is found by the object name Qt gives it internally, which is not public API.
    // Without an informative text there is no such label and the result is null.
    static QLabel* informativeLabel(QMessageBox* box)
    {
        return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    }

    MessageBoxAlertPresenter presenter;
};

// Counts over the whole application instead of asking the presenter, so a box that the presenter
// has already let go of but that is still on screen is noticed.
int visibleMessageBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    return count;
}

} // namespace

TEST_F(MessageBoxAlertPresenterTest, TheStandardAlertAnsweredWithItsCheckBoxTicked)
{
    // The callback writes here by reference after beginModal() has returned, so the variable has
    // to outlive the box.
    std::optional<AlertResponse> answer;
    DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForUploadInvalidPathName("/media/u/<b>x</b>"))
        .beginModal([&](const AlertResponse& r) { answer = r; });
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), "无法执行上传操作");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The informative text is shown as written, markup-like names included.
    QLabel* informative = informativeLabel(box);
    ASSERT_TRUE(informative);
    // The label holds rich text, so it is rendered back to plain text for the comparison. Had the
    // path gone in unescaped, the tags would be taken as bold markup and only "x" would remain of
    // "<b>x</b>".
    QTextDocument shown;
    shown.setHtml(informative->text());
    EXPECT_EQ(shown.toPlainText(), "路径\"/media/u/<b>x</b>\"不存在，可能其所在路径发生变更");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), "确定");
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    ASSERT_TRUE(box->checkBox());
    EXPECT_EQ(box->checkBox()->text(), "跳过之后所有相同的冲突提示");
    EXPECT_FALSE(box->checkBox()->isChecked());
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor(Qt::white));

    // The tick has to come before the button, because the button ends the alert and the answer
    // carries the state of the check box.
    box->checkBox()->click();
    button(box, "确定")->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->buttonIndex, 0);
    EXPECT_TRUE(answer->suppressionButtonChecked);
    // The log line joins message and informative text, then names the button after the arrow. The
    // check box title in brackets belongs to an answer given with the box ticked.
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert: 无法执行上传操作 路径\"/media/u/<b>x</b>\"不存在，可能其所在路径发生变更 -> 确定 (跳过之后所有相同的冲突提示)"));
    // The answer may arrive before the box has left the screen, so its disappearance is waited for
    // separately.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return visibleMessageBoxes() == 0; }));
}

TEST_F(MessageBoxAlertPresenterTest, AMessageOnlyAlertRunModallyOnTheMainThread)
{
    // runModal() blocks this thread until the alert is answered, so the click is queued first and
    // runs from the event loop that turns inside that call.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = waitForBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "无法执行上传操作，您的账号已被冻结");
        // Either a missing label or a hidden one counts as showing no informative text.
        EXPECT_FALSE(informativeLabel(box) && informativeLabel(box)->isVisible());
        EXPECT_EQ(box->checkBox(), nullptr);
        box->buttons().first()->click();
    });
    const AlertResponse response =
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForUploadUserFrozen()).runModal();
    EXPECT_EQ(response.buttonIndex, 0);
    EXPECT_FALSE(response.suppressionButtonChecked);
}

TEST_F(MessageBoxAlertPresenterTest, EscapeAnswersTheLastOfSeveralButtons)
{
    // Must come before the texts are looked up: text() returns a finished string in the language
    // current at that moment.
    Localization::setLanguage(Language::English);
    Alert reminder;
    reminder.setAlertStyle(Alert::Style::Informational);
    reminder.setMessageText(Localization::text("DVAlertClearCacheRemind", "如果您使用的是公共电脑，建议您清除缓存，以保证数据安全"));
    // The order of adding fixes the answer's index: this button is 0 and the next one is 1.
    reminder.addButtonWithTitle(Localization::text("DVAlertClearCacheRemind", "清除缓存"));
    reminder.addButtonWithTitle(Localization::text("DVAlertClearCacheRemind", "忽略"));
    reminder.setShowsSuppressionButton(true);
    reminder.setSuppressionButtonTitle(Localization::text("DVAlertClearCacheRemind", "下次不再提示"));

    std::vector<AlertResponse> answers;
    // One Alert object is begun twice, so its buttons and check box title must survive the first
    // answer. Each round adds one answer, hence the wait for a size of 1 and then 2.
    for (int round = 0; round < 2; ++round) {
        reminder.beginModal([&](const AlertResponse& r) { answers.push_back(r); });
        QMessageBox* box = waitForBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), "Clear Cache");
        EXPECT_EQ(box->checkBox()->text(), "Don't remind me again");
        if (round == 0) {
            box->reject(); // Escape or the window's close button
        } else {
            box->checkBox()->setChecked(true);
            button(box, "Clear Cache")->click();
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answers.size() == size_t(round + 1); }));
    }
    // No button was clicked in the first round, yet the answer is index 1, the last of the two
    // buttons.
    EXPECT_EQ(answers[0].buttonIndex, 1);
    EXPECT_FALSE(answers[0].suppressionButtonChecked);
    EXPECT_EQ(answers[1].buttonIndex, 0);
    EXPECT_TRUE(answers[1].suppressionButtonChecked);
}

TEST_F(MessageBoxAlertPresenterTest, TheAuthenticationLinkOpensTheBrowserAndTheBoxStays)
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    // Everything after the "#" is the URL's fragment, including the "?" and the "&" signs. The
    // address must pass through the label's HTML without those characters being changed.
    const QUrl url("https://docs.example.com/#/auth?userid=7&tokenid=abc&lang=en-us");
    for (const Language language : {Language::SimplifiedChinese, Language::English}) {
        Localization::setLanguage(language);
        const QString linkText = Localization::text("DVError", "立即认证");
        std::optional<AlertResponse> answer;
        DVAlert::authenticateAlertWithURL(url, false, ErrorMessage::errForUserNotAuthenticateMove())
            .beginModal([&](const AlertResponse& r) { answer = r; });
        QMessageBox* box = waitForBox();
        ASSERT_TRUE(box);
        QLabel* link = informativeLabel(box);
        ASSERT_TRUE(link);

        // Every character of the link line carries the link, whatever its length in this language.
        QTextDocument document;
        document.setHtml(link->text());
        EXPECT_EQ(document.toPlainText(), linkText);
        QString linked;
        // A fragment is a run of characters with one format. Only runs whose anchor is the
        // expected address are collected, so a character left outside the link would be missing:
        // linking three of the four in "立即认证" would give "立即认".
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (fragment.fragment().charFormat().anchorHref() == url.toString(QUrl::FullyEncoded))
                    linked += fragment.fragment().text();
            }
        }
        EXPECT_EQ(linked, linkText);

        // The signal is emitted directly in place of a mouse click, with the address encoded as it
        // stands in the anchor.
        emit link->linkActivated(url.toString(QUrl::FullyEncoded));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !browser.opened.isEmpty(); }));
        // Taking the entry out empties the list again, so the round for the second language waits
        // for its own URL and cannot pass on this one.
        EXPECT_EQ(browser.opened.takeFirst(), url);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(answer.has_value());

        // Following the link was no answer, so the box has to be closed by its button before the
        // next language opens another.
        button(box, Localization::text(LocalizationDefaultTable, "确定"))->click();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    }
    // The handler refers to the local browser object and must be gone before that object is.
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(MessageBoxAlertPresenterTest, AlertsFromSeveralThreadsOpenOneBoxAtATime)
{
    constexpr int kThreads = 3;
    std::atomic_int finished{0};
    // Sized before the threads start and not resized afterwards. Each worker writes only its own
    // element, and the elements are read after the joins, so no lock is needed.
    std::vector<AlertResponse> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value, since it moves on while the threads run.
        threads.emplace_back([&, t] {
            Alert alert;
            alert.setMessageText(QString("worker %1").arg(t));
            alert.addButtonWithTitle("A");
            alert.addButtonWithTitle("B");
            alert.setShowsSuppressionButton(true);
            // The worker blocks here until the main thread has answered its box. The counter goes
            // up only after the answer is stored.
            answers[t] = alert.runModal();
            ++finished;
        });
    }
    QStringList shown;
    int mostVisible = 0;
    while (finished.load() < kThreads) {
        QMessageBox* box = waitForBox();
        if (!box)
            break;
        // Taken while a box is on screen, so a second box open at the same time would raise the
        // maximum to 2.
        mostVisible = std::max(mostVisible, visibleMessageBoxes());
        shown << box->text();
        // Each worker's answer says which box it was: B and the box ticked for worker 1 only.
        const bool isOne = box->text() == "worker 1";
        box->checkBox()->setChecked(isOne);
        button(box, isOne ? "B" : "A")->click();
        // Waits until the answered box is no longer the current one. Otherwise the next turn could
        // find the same box and list its text twice.
        TestSupport::waitUntil([&] { return presenter.currentMessageBox() != box || finished.load() == kThreads; });
    }
    // Should a box not have come, the rest are answered automatically so that no worker waits for ever.
    AlertPresenter::setAutomaticMode(true);
    // join() would stop the main thread from handling events, so the workers are given the chance
    // to finish first.
    TestSupport::waitUntil([&] { return finished.load() == kThreads; });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mostVisible, 1);
    // Which worker gets its box first depends on thread scheduling, so only the set of texts is
    // compared.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"worker 0", "worker 1", "worker 2"}));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(answers[t].buttonIndex, t == 1 ? 1 : 0);
        EXPECT_EQ(answers[t].suppressionButtonChecked, t == 1);
    }
}

TEST_F(MessageBoxAlertPresenterTest, AutomaticModeShowsNoBox)
{
    AlertPresenter::setAutomaticMode(true);
    // Nothing is queued to click a button here, so this call returns only because automatic mode
    // answers by itself.
    const AlertResponse response =
        DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForNetBreak()).runModal();
    EXPECT_TRUE(response.isFirstButton());
    EXPECT_FALSE(response.suppressionButtonChecked);
    EXPECT_EQ(presenter.currentMessageBox(), nullptr);
    EXPECT_EQ(visibleMessageBoxes(), 0);
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert (automatic): 您的客户端已离线。 请检查网络状态后重试 -> 确定"));
}

TEST_F(MessageBoxAlertPresenterTest, AnOpenAlertIsAnsweredWhenThePresenterGoesAway)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while its alert is
    // still open. It takes the place of the fixture's presenter.
    auto temporary = std::make_unique<MessageBoxAlertPresenter>();
    AlertPresenter::install(temporary.get());
    std::optional<AlertResponse> answer;
    DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForNetBreak())
        .beginModal([&](const AlertResponse& r) { answer = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return temporary->currentMessageBox() != nullptr; }));
    // Destroying the presenter must do two things: give the waiting caller an answer, here index
    // 0, and remove itself as the installed presenter so that no dangling pointer stays behind.
    temporary.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->buttonIndex, 0);
    EXPECT_EQ(AlertPresenter::installed(), nullptr);
}

#include "test_MessageBoxAlertPresenter.moc"
