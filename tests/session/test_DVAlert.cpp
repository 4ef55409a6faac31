// The standard alerts and the alert queue of the core: what the two builders put into an alert, the
// automatic mode, and alerts asked for from several threads shown one after another on the main thread.
// The presenter here is a scripted one that answers from the event loop as a user would; the Qt message
// boxes are tested in tests/session_ui.
#include "platform/Dispatch.h"
#include "session/AlertPresenter.h"
#include "session/DVAlert.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using Localization::Language;

namespace {

// Answers every alert a few milliseconds after it was shown, with what answer() says.
class ScriptedPresenter : public AlertPresenter {
public:
    // Asked when the alert closes, not when it is shown. Tests replace it before they install the
    // presenter.
    std::function<AlertResponse(const Alert&)> answer = [](const Alert&) { return AlertResponse{}; };
    QStringList events; // main thread only
    int open = 0;
    // The highest number of alerts open at the same time. It stays at 1 as long as the queue holds
    // each alert back until the one before it has closed.
    int mostOpen = 0;
    // Once set it stays set, so a single wrong call among many is still seen at the end of the
    // test.
    bool presentedOffTheMainThread = false;

    // Returns at once and answers later from a timer, so whoever waits for the answer on the main
    // thread has to keep the event loop running.
    void present(const Alert& alert, Alert::Completion done) override
    {
        if (!Dispatch::isMainThread())
            presentedOffTheMainThread = true;
        // The count is raised before it is compared, so the alert being shown is included: a
        // second one on top of an open one would give 2.
        mostOpen = std::max(mostOpen, ++open);
        events << "show:" + alert.messageText();
        // The alert and its completion are copied into the timer's function, because the reference
        // may no longer be valid when the timer fires.
        QTimer::singleShot(3, [this, alert, done] {
            // The count and the "close:" event come before done(), since done() may lead straight
            // to the next alert. In the other order that alert would be counted as overlapping and
            // logged too early.
            --open;
            events << "close:" + alert.messageText();
            done(answer(alert));
        });
    }
};

// Three buttons make the indexes 0, 1 and 2 all valid answers, and their different titles show in
// the log which one was taken.
Alert alertSaying(const QString& text)
{
    Alert alert;
    alert.setMessageText(text);
    alert.addButtonWithTitle("first");
    alert.addButtonWithTitle("second");
    alert.addButtonWithTitle("third");
    return alert;
}

// The language is fixed because the tests compare whole texts. Presenter, automatic mode, language
// and resource folder are settings of the whole process, so they are put back after each test.
class DVAlertTest : public ::testing::Test {
protected:
    void SetUp() override { Localization::setLanguage(Language::SimplifiedChinese); }
    void TearDown() override
    {
        // The installed presenters are local variables of the tests, so the pointer must not stay
        // in place for the next one.
        AlertPresenter::install(nullptr);
        AlertPresenter::setAutomaticMode(std::nullopt);
        Localization::setLanguage(std::nullopt);
        qunsetenv("DORVANE_RESOURCE_DIR");
    }
};

} // namespace

TEST_F(DVAlertTest, TheStandardAlertShowsTheErrorsTexts)
{
    const Alert withSuggestion = DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForNetDown());
    EXPECT_EQ(withSuggestion.messageText(), "您的客户端已离线，无法上传文档。");
    EXPECT_EQ(withSuggestion.informativeText(), "请检查网络状态后重试");
    EXPECT_EQ(withSuggestion.buttonTitles(), QStringList{"确定"});
    EXPECT_TRUE(withSuggestion.showsSuppressionButton());
    EXPECT_EQ(withSuggestion.suppressionButtonTitle(), "跳过之后所有相同的冲突提示");
    EXPECT_FALSE(withSuggestion.hasLink());

    // This error brings no suggestion, and the second text then stays empty instead of repeating
    // the message.
    const Alert messageOnly =
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForUploadUserFrozen());
    EXPECT_EQ(messageOnly.messageText(), "无法执行上传操作，您的账号已被冻结");
    EXPECT_TRUE(messageOnly.informativeText().isEmpty());
    EXPECT_FALSE(messageOnly.showsSuppressionButton());
    EXPECT_EQ(messageOnly.buttonTitles(), QStringList{"确定"});

    // No text of its own: the C library's text for EPERM.
    const Alert forbidden = DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForForbiden());
    EXPECT_EQ(forbidden.messageText(), ErrorMessage::errorForForbiden().localizedDescription());
    // Without this check the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(forbidden.messageText().isEmpty());

    Localization::setLanguage(Language::English);
    const Alert english = DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForNetDown());
    EXPECT_EQ(english.buttonTitles(), QStringList{"OK"});
    EXPECT_EQ(english.suppressionButtonTitle(), "Skip all later alerts like this one");

    // Without the tables the titles are the keys.
    TestSupport::ScratchFolder empty;
    // The language is still English here, so Chinese titles can only be the keys themselves, shown
    // because an empty folder has no table to look them up in.
    qputenv("DORVANE_RESOURCE_DIR", empty.path().toUtf8());
    const Alert bare = DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForNetDown());
    EXPECT_EQ(bare.suppressionButtonTitle(), "跳过之后所有相同的冲突提示");
    EXPECT_EQ(bare.buttonTitles(), QStringList{"确定"});
}

TEST_F(DVAlertTest, TheAuthenticationAlertAddsItsLink)
{
    // The parameters stand in the fragment, after the "#". Comparing the whole URL below shows
    // that they reach the link unchanged.
    const QUrl url("https://docs.example.com/#/auth?userid=7&tokenid=abc&lang=zh-cn");
    const Alert alert =
        DVAlert::authenticateAlertWithURL(url, false, ErrorMessage::errorForUserNotAuthenticateCreate());
    EXPECT_EQ(alert.messageText(), "您未完成实名认证，无法执行新建操作。");
    EXPECT_TRUE(alert.informativeText().isEmpty());
    EXPECT_TRUE(alert.hasLink());
    EXPECT_EQ(alert.linkText(), "立即认证");
    EXPECT_EQ(alert.linkURL(), url);
    EXPECT_EQ(alert.buttonTitles(), QStringList{"确定"});
    EXPECT_FALSE(alert.showsSuppressionButton());

    Localization::setLanguage(Language::TraditionalChinese);
    EXPECT_EQ(DVAlert::authenticateAlertWithURL(url, true, ErrorMessage::errorForUserNotAuthenticateUpload()).linkText(),
              "立即認證");
}

TEST_F(DVAlertTest, AutomaticModeAnswersTheDefaultButtonAndLogs)
{
    qputenv("DORVANE_ALERTS_AUTOMATIC", "1");
    ScriptedPresenter presenter;
    AlertPresenter::install(&presenter);
    // A presenter is installed as well, so this also sets up the later check that automatic mode
    // comes before it.
    ASSERT_TRUE(AlertPresenter::automaticMode());

    // The box for suppressing later alerts is offered but comes back unticked: an automatic answer
    // must not silence alerts that nobody has seen.
    const AlertResponse response =
        DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForNetDown()).runModal();
    EXPECT_EQ(response.buttonIndex, 0);
    EXPECT_FALSE(response.suppressionButtonChecked);
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert (automatic): 您的客户端已离线，无法上传文档。 请检查网络状态后重试 -> 确定"));
    EXPECT_TRUE(presenter.events.isEmpty()); // no box was shown

    // From a worker thread too, with a completion on the main thread.
    std::atomic_bool answered{false};
    std::atomic_bool completionOnMainThread{false};
    std::thread worker([&] {
        // The main thread is blocked in join() and runs no events meanwhile, so beginModal has to
        // return without waiting for it. The completion runs afterwards, while waitUntil keeps the
        // events going.
        alertSaying("from a worker").beginModal([&](const AlertResponse& r) {
            // Stored before "answered", so whoever sees that flag set also sees this result.
            completionOnMainThread = Dispatch::isMainThread() && r.isFirstButton();
            answered = true;
        });
    });
    worker.join();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return answered.load(); }));
    EXPECT_TRUE(completionOnMainThread);
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert (automatic): from a worker -> first"));

    // "0" switches it off, as does the process setting.
    qputenv("DORVANE_ALERTS_AUTOMATIC", "0");
    EXPECT_FALSE(AlertPresenter::automaticMode());
    // With the variable back at "1", the false below can come only from the process setting, which
    // therefore wins over the environment.
    qputenv("DORVANE_ALERTS_AUTOMATIC", "1");
    AlertPresenter::setAutomaticMode(false);
    EXPECT_FALSE(AlertPresenter::automaticMode());
}

TEST_F(DVAlertTest, WithoutPresenterTheDefaultAnswersAndTheLinkIsNotLogged)
{
    AlertPresenter::setAutomaticMode(false);
    const QUrl url("https://docs.example.com/#/auth?userid=7&tokenid=SECRET-TOKEN-42&lang=zh-cn");
    // With neither automatic mode nor a presenter there is nobody to answer, and the call must
    // still return with the default button instead of waiting for ever.
    const AlertResponse response =
        DVAlert::authenticateAlertWithURL(url, true, ErrorMessage::errorForUserNotAuthenticateRename()).runModal();
    EXPECT_TRUE(response.isFirstButton());
    EXPECT_FALSE(response.suppressionButtonChecked);
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert (no presenter): 您未完成实名认证，无法执行重名操作。 -> 确定"));
    // The link carries a token, so the log line may hold the alert's text and the chosen button
    // but not the URL.
    EXPECT_FALSE(TestSupport::logContains("SECRET-TOKEN-42"));
}

TEST_F(DVAlertTest, AlertsFromSeveralThreadsShowOneAfterAnotherOnTheMainThread)
{
    AlertPresenter::setAutomaticMode(false);
    ScriptedPresenter presenter;
    // The answer tells which alert it was for: button = the alert's number modulo 3, box ticked when odd.
    presenter.answer = [](const Alert& alert) {
        // The part after the dash: "t2-21" gives 21, so button 21 % 3 = 0 and a ticked box because
        // 21 is odd. An answer handed to the wrong caller would mostly differ from the expected
        // pair.
        const int number = alert.messageText().section('-', 1).toInt();
        return AlertResponse{number % 3, number % 2 == 1};
    };
    AlertPresenter::install(&presenter);

    constexpr int kThreads = 4;
    constexpr int kAlertsEach = 3;
    std::mutex mutex;
    // One list per thread, all made before the threads start, so the outer vector never moves
    // while they write.
    std::vector<std::vector<AlertResponse>> answers(kThreads);
    std::atomic_int finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAlertsEach; ++i) {
                // The worker is held here until its alert is answered, so it has at most one
                // waiting and its alerts keep their order. Thread 3 asks for 30, 31 and 32.
                const AlertResponse r = alertSaying(QString("t%1-%2").arg(t).arg(t * 10 + i)).runModal();
                // The lock is taken only after the answer has come. Held across runModal, it would
                // make the workers wait for each other and no two alerts would compete.
                std::lock_guard lock(mutex);
                answers[t].push_back(r);
            }
            ++finished;
        });
    }
    // The main thread must run events here and not join at once: it shows the alerts the workers
    // wait for, so an early join would block both sides.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return finished.load() == kThreads; }, 20000));
    // Should the queue have stalled, the rest are answered automatically so that no worker waits for ever.
    AlertPresenter::setAutomaticMode(true);
    TestSupport::waitUntil([&] { return finished.load() == kThreads; });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(presenter.mostOpen, 1);
    EXPECT_FALSE(presenter.presentedOffTheMainThread);
    // 2 * 4 * 3 = 24 events, a show and a close for each alert. It is an ASSERT because the loop
    // below reads the events in pairs.
    ASSERT_EQ(presenter.events.size(), 2 * kThreads * kAlertsEach);
    for (int i = 0; i < presenter.events.size(); i += 2) {
        // Every alert closes before the next one shows.
        EXPECT_TRUE(presenter.events[i].startsWith("show:"));
        // mid(5) drops "show:", so the close has to belong to the same alert.
        EXPECT_EQ(presenter.events[i + 1], "close:" + presenter.events[i].mid(5));
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(answers[t].size(), size_t(kAlertsEach));
        // Alerts of different threads may mix in any order, so the order is checked only within
        // each thread's own events.
        QStringList shownForThread;
        for (const QString& event : presenter.events) {
            if (event.startsWith(QString("show:t%1-").arg(t)))
                shownForThread << event;
        }
        for (int i = 0; i < kAlertsEach; ++i) {
            const int number = t * 10 + i;
            EXPECT_EQ(answers[t][i].buttonIndex, number % 3);
            EXPECT_EQ(answers[t][i].suppressionButtonChecked, number % 2 == 1);
            EXPECT_EQ(shownForThread.value(i), QString("show:t%1-%2").arg(t).arg(number)); // in the order asked
        }
    }
}

TEST_F(DVAlertTest, ACompletionRunsBeforeTheNextAlertShows)
{
    AlertPresenter::setAutomaticMode(false);
    ScriptedPresenter presenter;
    AlertPresenter::install(&presenter);
    bool secondAnswered = false;
    // Both calls return before any alert has closed, so B is already waiting while A is open.
    alertSaying("A").beginModal([&](const AlertResponse&) { presenter.events << "done:A"; });
    alertSaying("B").beginModal([&](const AlertResponse&) {
        presenter.events << "done:B";
        secondAnswered = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return secondAnswered; }));
    // "done:A" has to stand before "show:B": what a completion does is finished before the user
    // sees the next alert.
    EXPECT_EQ(presenter.events, QStringList({"show:A", "close:A", "done:A", "show:B", "close:B", "done:B"}));
}

TEST_F(DVAlertTest, AModalRunOnTheMainThreadWaitsForTheAlertAlreadyOpen)
{
    AlertPresenter::setAutomaticMode(false);
    ScriptedPresenter presenter;
    // Different answers for the two alerts: if the modal call took the first one's answer it would
    // return 1 instead of 2.
    presenter.answer = [](const Alert& alert) { return AlertResponse{alert.messageText() == "second" ? 2 : 1, false}; };
    AlertPresenter::install(&presenter);
    alertSaying("first").beginModal();
    // The answers come from timers on this same thread, so the call has to run events while it
    // waits. First the open alert closes, then its own is shown and answered.
    const AlertResponse response = alertSaying("second").runModal();
    EXPECT_EQ(response.buttonIndex, 2);
    EXPECT_EQ(presenter.events, QStringList({"show:first", "close:first", "show:second", "close:second"}));
    EXPECT_TRUE(TestSupport::logContains("NOTE: alert: second -> third"));
}
