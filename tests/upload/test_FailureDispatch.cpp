// The failure reaction of both upload clients, driven by real failing calls against the local server:
// what each outcome does to the record, the item, its badge, the transfer log, the alerts, the windows
// and the next upload; the real-name page per language; the name-clash dialog of direct uploads.
#include "tests/upload/UploadFixture.h"

#include "docserver/FaultInjector.h"
#include "session/AlertPresenter.h"
#include "session/Localization.h"
#include "upload/DVDirectUploadRequest.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadRequest.h"

#include <QUrlQuery>

using namespace TestSupport;

namespace {

// Sends failing upload requests and compares what they leave behind with tables of expected
// outcomes. A case prepares a record, registers the fault with failWith, calls the client directly
// and drains the queue before it checks anything, because part of the reaction runs from there.
// Badges, alerts and window events are collected by the fixture and emptied by take(), so one
// case's events do not reach the next. The transfer log and the log lines keep growing instead,
// which is why names are numbered per case and log counts are compared before and after.
class FailureDispatchTest : public UploadTest {
protected:
    // The failing call: "osoption" answered with the error code (HTTP status its leading digits), or with
    // a reply of the status that carries no "errcode".
    void failWith(qint64 errcode, const QJsonObject& detail = {}, int httpStatus = 0)
    {
        Fault fault;
        fault.target = QStringLiteral("file.osoption");
        // A code of 0 switches from an error to an ordinary reply without "errcode", and its
        // status is then 403 whatever the caller passed. With any other code the fault keeps its
        // default kind, and an httpStatus of 0 leaves the status to the code's leading digits, so
        // 403179 is answered as 403.
        if (errcode == 0) {
            fault.kind = Fault::Kind::Reply;
            fault.reply = QJsonObject{{"note", "no code"}};
            httpStatus = 403;
        }
        fault.errcode = errcode;
        fault.detail = detail;
        fault.httpStatus = httpStatus;
        docserver.addFault(fault);
    }
    int rowsFor(const QString& fileName)
    {
        // Counts over the whole transfer log, rows of earlier cases included. The expected 0 or 1
        // therefore holds only while no two cases share a file name.
        int rows = 0;
        for (const auto& row : manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))))
            rows += row->fileName() == fileName ? 1 : 0;
        return rows;
    }
    // Counts matching lines since the log began, so one number says nothing about a single case;
    // callers compare two counts.
    int logCount(const QString& text) { return int(logLines().filter(text).size()); }
    // Looks the record up by its object ID in the context, so one helper serves the records of
    // both clients.
    template <typename Record> qint64 statusOf(const std::shared_ptr<Record>& record)
    {
        return manager->submanagedObjectContext()->objectWithIDAs<Record>(record->objectID())->status();
    }
};

// Answers the name-clash dialog with a chosen button, or holds it open until answer() is called.
class ChoosingPresenter : public AlertPresenter {
public:
    void present(const Alert& alert, Alert::Completion done) override
    {
        shown << alert.buttonTitles();
        // Stored before the immediate answer below, because answer() takes the completion from
        // this member.
        held = std::move(done);
        if (answerAtOnce >= 0)
            answer(answerAtOnce);
    }
    void answer(int button)
    {
        // The completion leaves the member before it runs: if it opens another dialog, that
        // dialog's completion is not wiped afterwards. The explicit reset is needed because a move
        // need not leave its source empty, and the test reads the member as the sign of an open
        // dialog. A second answer to the same dialog does nothing.
        auto done = std::move(held);
        held = {};
        if (done)
            done(AlertResponse{button, false});
    }
    // Index of the button to press at once, counted from 0; a negative value keeps the dialog
    // open.
    int answerAtOnce = -1;
    QList<QStringList> shown;
    Alert::Completion held;
};

} // namespace

TEST_F(FailureDispatchTest, VolumeOutcomes)
{
    // This log line is the sign that the queue tried to start another volume upload.
    const QString noEngine = QStringLiteral("no upload engine in this program");
    struct Case {
        const char* name;
        qint64 errcode; // 0: a reply without "errcode"
        QJsonObject detail;
        bool online;
        bool neverUploaded; // the item's path is "local"
        bool savedMeanwhile; // needUpload set again while the upload ran
        // 0 is waiting, 1 paused, 2 ended and 3 failed. Records that end at 0 stay in the store,
        // so the later "ended" cases have waiting uploads for the queue to try.
        qint64 status;
        qint64 syncState; // -1: unchanged
        // One flag for two effects, since the failed badge and the transfer-log row appear
        // together or not at all.
        bool failedBadgeAndRow;
        QStringList alerts;
        const char* alertText; // a text the shown error holds
        bool refresh;
        bool nextAtOnce;
    } cases[] = {
        {"offline", 401001, {}, false, false, false, 0, -1, false, {}, nullptr, false, false},
        {"server fault", 500000, {}, true, false, false, 0, -1, false, {}, nullptr, false, false},
        {"no code", 0, {}, true, false, false, 3, -1, false, {}, nullptr, false, false},
        {"session on a server item", 401001, {}, true, false, false, 0, -1, false, {"DVUpload 401001", "terminate"}, nullptr, true, false},
        {"session on a new item", 404027, {}, true, true, false, 0, 4, false, {"DVUpload 404027", "terminate"}, nullptr, true, false},
        {"ended", 403014, {}, true, false, false, 2, 3, false, {}, nullptr, true, true},
        {"ended, saved meanwhile", 403014, {}, true, false, true, 0, 3, false, {}, nullptr, true, true},
        {"real name", 403179, {}, true, false, false, 3, 5, true, {"auth DVUpload 403179"}, nullptr, true, false},
        {"no right", 403002, {}, true, false, false, 3, 5, true, {"DVUpload 403002"}, "Team", true, false},
        {"size limit", 403070, {{"file_limit_size", 10485760}}, true, false, false, 3, 5, true, {"DVUpload 403070"}, "10 MB", true, false},
        {"size limit without detail", 403070, {}, true, false, false, 3, 5, true, {"DVUpload 403070"}, "The file is larger than allowed.", true, false},
        {"name taken", 403039, {}, true, false, false, 3, 5, true, {"DVUpload 403039"}, nullptr, true, false},
        {"frozen", 403171, {}, true, false, false, 3, 5, true, {"DVUpload 403171"}, nullptr, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("f%1.bin").arg(index++);
        const auto record = volumeRecord(name);
        record->setNeedUpload(c.savedMeanwhile);
        // The case without a code starts at 3, the value it also expects afterwards, so a reset to
        // waiting would be noticed. The others start at 0.
        record->setStatus(c.errcode == 0 ? 3 : 0);
        record->setRev(QStringLiteral("rev-of-upload"));
        const auto file = item(pathOf(name));
        // 2 is the state of an item in upload. It is also what a case with syncState -1 must still
        // find at the end.
        file->setSyncState(2);
        if (c.neverUploaded)
            file->setPath(QStringLiteral("local"));
        ASSERT_TRUE(manager->saveChanges());
        // The offline case carries 401001, a code that brings an alert and "terminate" when the
        // server is reachable. Expecting neither shows that being offline is decided before the
        // code is looked at.
        reachable = c.online;
        failWith(c.errcode, c.detail);
        const int startsBefore = logCount(noEngine);

        const auto client = DVUploadRequest::initWithBody(std::nullopt, record);
        EXPECT_FALSE(client->sendPartminsizeRequest()) << c.name;
        // The refresh, the badges and the next start may still be queued when the request returns,
        // so checks made before this call could miss them.
        drainUploadQueue();

        const auto after = item(pathOf(name));
        EXPECT_EQ(statusOf(record), c.status) << c.name;
        EXPECT_EQ(after->syncState(), c.syncState < 0 ? 2 : c.syncState) << c.name;
        // Taken in every case, also where no badge is expected, so that leftovers cannot satisfy a
        // later case.
        const QStringList pushed = badges->take();
        EXPECT_EQ(pushed.contains(QStringLiteral("failed ") + pathOf(name)), c.failedBadgeAndRow) << c.name;
        EXPECT_EQ(rowsFor(name), c.failedBadgeAndRow ? 1 : 0) << c.name;
        EXPECT_EQ(uploadAlerts->take(), c.alerts) << c.name;
        // The error texts are still readable after the take() above. For the size limit, 10485760
        // bytes is 10 * 1048576 and must read "10 MB"; without the detail the text names no size.
        if (c.alertText) {
            EXPECT_TRUE(uploadAlerts->errorTexts().last().contains(QString::fromUtf8(c.alertText)))
                << c.name << ": " << uploadAlerts->errorTexts().last().toStdString();
        }
        EXPECT_EQ(windows->take(), c.refresh ? QStringList{QStringLiteral("refresh")} : QStringList{}) << c.name;
        EXPECT_EQ(logCount(noEngine) > startsBefore, c.nextAtOnce) << c.name;
        // An entry left here would keep the record marked as running, so it has to go on failure
        // as well.
        EXPECT_TRUE(DVFileCacheManager::sharedInstance().uploadArray().isEmpty()) << c.name;
        // This code counts as an end, not a failure. The item takes over the record's revision,
        // loses its path and has no block marked '0', that is, missing. A save made meanwhile
        // changes only the record, which goes back to 0 instead of 2.
        if (c.errcode == 403014) {
            EXPECT_TRUE(after->path().isEmpty()) << c.name;
            EXPECT_EQ(after->rev(), QStringLiteral("rev-of-upload")) << c.name;
            EXPECT_FALSE(bitmapOf(pathOf(name)).contains('0')) << c.name;
        }
    }
}

TEST_F(FailureDispatchTest, DirectOutcomes)
{
    // The queue's check logs this line when it passes over the waiting record below, which makes
    // an otherwise invisible check countable.
    const QString nextCheck = QStringLiteral("a direct upload waits for its name-clash answer");
    // The folder the window shows. Its last part, "Reports", is what the missing-right alert must
    // name.
    windows->destination = QStringLiteral("/Team/Reports");
    struct Case {
        const char* name;
        qint64 errcode;
        bool online;
        qint64 status;
        bool row;
        QStringList alerts;
        const char* alertText;
        QStringList windowEvents;
        // Not the same as "end direct": an ended upload starts the next check without a window
        // event, and the real-name case fails the record but starts none.
        bool nextAtOnce;
    } cases[] = {
        {"offline", 403002, false, 0, false, {}, nullptr, {}, false},
        {"session", 401036, true, 0, false, {"DVUpload 401036", "terminate"}, nullptr, {}, false},
        {"ended", 403014, true, 2, false, {}, nullptr, {}, true},
        {"real name", 403179, true, 3, true, {"auth DVUpload 403179"}, nullptr, {}, false},
        {"no right", 403002, true, 3, true, {"DVUpload 403002"}, "Reports", {"end direct"}, true},
        {"type banned", 403181, true, 3, true, {"DVUpload 403181"}, "d5.txt", {"end direct"}, true},
    };
    // A waiting record the queue's check finds when it runs (and leaves alone: its question is open).
    const auto waiting = directRecord(QStringLiteral("waiting.txt"), "waiting");
    // The marker keeps the record at 0 without letting the queue start it, so it serves as bait
    // for the whole table.
    DVDirectUploaderManager::sharedInstance().setAwaitingAnswer(waiting->objectID(), true);
    int index = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("d%1.txt").arg(index++);
        const auto record = directRecord(name, "local content");
        // The client is called without the queue here, so the test sets the running marker itself.
        // Each outcome must clear it, or no further direct upload could start.
        DVDirectUploaderManager::sharedInstance().setUploadtask(record);
        reachable = c.online;
        failWith(c.errcode);
        const int checksBefore = logCount(nextCheck);

        const auto client = DVDirectUploadRequest::initWithBody(std::nullopt, record);
        EXPECT_FALSE(client->sendPartminsizeRequest()) << c.name;
        drainUploadQueue();

        EXPECT_FALSE(DVDirectUploaderManager::sharedInstance().uploadtask()) << c.name;
        EXPECT_EQ(statusOf(record), c.status) << c.name;
        EXPECT_EQ(rowsFor(name), c.row ? 1 : 0) << c.name;
        EXPECT_EQ(uploadAlerts->take(), c.alerts) << c.name;
        if (c.alertText) {
            EXPECT_TRUE(uploadAlerts->errorTexts().last().contains(QString::fromUtf8(c.alertText)))
                << c.name << ": " << uploadAlerts->errorTexts().last().toStdString();
        }
        EXPECT_EQ(windows->take(), c.windowEvents) << c.name;
        EXPECT_EQ(logCount(nextCheck) > checksBefore, c.nextAtOnce) << c.name;
        // A record left waiting would be started by the next case's check: paused, out of the way.
        manager->submanagedObjectContext()->refreshObject(record, false);
        if (record->status() == 0) {
            record->setStatus(1);
            ASSERT_TRUE(manager->saveChanges());
        }
    }
    // The manager is a shared instance that outlives this test, so the marker has to be taken
    // back.
    DVDirectUploaderManager::sharedInstance().setAwaitingAnswer(waiting->objectID(), false);
}

TEST_F(FailureDispatchTest, TheRealNamePageFollowsTheLanguage)
{
    // One record serves all three languages. The first round leaves it failed, which does not
    // matter because the client is called directly and not picked by the queue.
    const auto record = volumeRecord(QStringLiteral("auth.bin"));
    const std::pair<Localization::Language, const char*> languages[] = {
        {Localization::Language::SimplifiedChinese, "zh-cn"},
        {Localization::Language::TraditionalChinese, "zh-tw"},
        {Localization::Language::English, "en-us"},
    };
    for (const auto& [language, code] : languages) {
        Localization::setLanguage(language);
        failWith(403179);
        DVUploadRequest::initWithBody(std::nullopt, record)->sendPartminsizeRequest();
        // Read without draining the queue, so the alert must have been handed over by the time the
        // request returns.
        const QUrl url = uploadAlerts->urls().last();
        // The parameters stand behind the '#', where QUrl counts them as fragment and not as
        // query. Taking the last section after '&' also fixes "lang" as the final parameter.
        EXPECT_EQ(url.fragment().section(QLatin1Char('&'), -1), QStringLiteral("lang=") + QLatin1String(code));
        EXPECT_EQ(url.host(), docserver.server().host());
        EXPECT_TRUE(url.fragment().startsWith(QStringLiteral("/auth?userid=") + docserver.account.userid));
    }
    Localization::setLanguage(std::nullopt);
}

TEST_F(FailureDispatchTest, TheNameClashAsksOnceAndEachAnswerSetsTheRecord)
{
    // A local object that is installed by pointer, so it must be uninstalled before the test
    // returns.
    ChoosingPresenter presenter;
    AlertPresenter::setAutomaticMode(false);
    AlertPresenter::install(&presenter);
    // The button titles are compared as text further down, which needs a fixed language.
    Localization::setLanguage(Localization::Language::SimplifiedChinese);
    docserver.addFile(QStringLiteral("clash.txt"), "on the server");

    struct Case {
        // Position in the dialog: 0 renames, 1 overwrites, 2 cancels.
        int button;
        qint64 status;
        bool cover;
        bool renamed;
        QStringList windowEvents;
    } cases[] = {
        {0, 0, false, true, {}},
        {1, 0, true, false, {}},
        {2, 3, false, false, {"end direct"}},
    };
    for (const Case& c : cases) {
        const auto record = directRecord(QStringLiteral("clash.txt"), "local");
        failWith(403039);
        // The test keeps no client beyond this statement, yet the answer given later still has to
        // reach the record.
        DVDirectUploadRequest::initWithBody(std::nullopt, record)->sendPartminsizeRequest();
        ASSERT_TRUE(waitUntil([&] { return bool(presenter.held); }));
        // While the question waits, the record stays waiting and the queue passes it by: no second dialog.
        EXPECT_EQ(statusOf(record), 0);
        EXPECT_TRUE(DVDirectUploaderManager::sharedInstance().isAwaitingAnswer(record->objectID()));
        // Another waiting record or none at all is fine; just this one must not be offered.
        const auto next = DVDirectUploaderManager::sharedInstance().nextDirectUpload(manager->submanagedObjectContext());
        EXPECT_TRUE(!next || next->objectID() != record->objectID());
        DVDirectUploaderManager::sharedInstance().checkDirectUploadTask();
        EXPECT_EQ(presenter.shown.size(), 1);

        // The answer asks the queue for the next upload, which would start this record again at once;
        // the marker held meanwhile keeps the record as the answer left it.
        DVDirectUploaderManager::sharedInstance().setUploadtask(record);
        presenter.answer(c.button);
        // The order of the two conditions matters. take() empties the list, so asking it before
        // the status is right could swallow the "end direct" event and the wait would never
        // succeed.
        ASSERT_TRUE(waitUntil([&] { return statusOf(record) == c.status && windows->take() == c.windowEvents; }))
            << c.button;
        // The check started by the answer must run while the running marker is still set; clearing
        // the marker first would let it start this record.
        drainUploadQueue();
        DVDirectUploaderManager::sharedInstance().setUploadtask(nullptr);
        manager->submanagedObjectContext()->refreshObject(record, false);
        EXPECT_EQ(record->cover(), c.cover);
        // Renaming stores the free name beside the original, "clash.txt" becoming "clash(1).txt".
        // The other two answers leave it empty.
        EXPECT_EQ(record->suggestName(), c.renamed ? QStringLiteral("clash(1).txt") : QString());
        // A marker left behind would make the queue pass the record by for good.
        EXPECT_FALSE(DVDirectUploaderManager::sharedInstance().isAwaitingAnswer(record->objectID()));
        // Removing the entry also brings the list back to empty, which the size check of 1 in the
        // next round relies on.
        EXPECT_EQ(presenter.shown.takeFirst(), (QStringList{"重命名", "覆盖", "取消上传"}));
        // Out of the way of the next case's record.
        record->setStatus(3);
        ASSERT_TRUE(manager->saveChanges());
    }
    Localization::setLanguage(std::nullopt);
    // Done while the presenter still exists, so that no pointer to it remains.
    AlertPresenter::install(nullptr);
    AlertPresenter::setAutomaticMode(std::nullopt);
}
