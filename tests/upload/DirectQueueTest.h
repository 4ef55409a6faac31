#pragma once
// The fixture of the direct-queue tests: paths sent as the direct-upload window sends them (queued from a
// background thread, then the queue asked on "uploading.queue"), the dialogs and alerts answered by a
// presenter with a preferred button, and the server's tree below a folder with the MD5 of every file.
#include "tests/upload/UploaderTest.h"

#include "session/AlertPresenter.h"
#include "session/Localization.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "upload/DVDirectUploaderManager.h"

#include <QMap>

// Answers every alert at once with the first button whose title is among the preferred ones (else the
// first button), and keeps what each alert said. While holding, an alert stays open until release().
class PreferringPresenter : public AlertPresenter {
public:
    void present(const Alert& alert, Alert::Completion done) override
    {
        if (holding) {
            held_ = {alert, std::move(done)};
            return;
        }
        answer(alert, done);
    }
    bool isHolding() const { return bool(held_.second); }
    void release()
    {
        holding = false;
        auto [alert, done] = std::exchange(held_, {});
        if (done)
            answer(alert, done);
    }
    qsizetype shownCount()
    {
        std::lock_guard guard(mutex_);
        return shown_.size();
    }
    QStringList take()
    {
        std::lock_guard guard(mutex_);
        return std::exchange(shown_, {});
    }
    QStringList preferred;
    bool holding = false;

private:
    void answer(const Alert& alert, const Alert::Completion& done)
    {
        int chosen = 0;
        const QStringList titles = alert.buttonTitles();
        for (int i = 0; i < titles.size(); ++i) {
            if (preferred.contains(titles[i])) {
                chosen = i;
                break;
            }
        }
        {
            std::lock_guard guard(mutex_);
            shown_ << QStringLiteral("%1 | %2 | %3").arg(alert.messageText(), alert.informativeText(), titles.join(QLatin1Char(',')));
        }
        done(AlertResponse{chosen, false});
    }
    std::pair<Alert, Alert::Completion> held_;
    std::mutex mutex_;
    QStringList shown_;
};

class DirectQueueTest : public FileUploaderTest {
protected:
    void SetUp() override
    {
        FileUploaderTest::SetUp();
        AlertPresenter::setAutomaticMode(false);
        AlertPresenter::install(&presenter);
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
    }
    void TearDown() override
    {
        FileUploaderTest::TearDown();
        DVDirectUploaderManager::sharedInstance().setUploadtask(nullptr);
        DVDirectUploaderManager::sharedInstance().setCurrentUploader(nullptr);
        Localization::setLanguage(std::nullopt);
        AlertPresenter::install(nullptr);
        AlertPresenter::setAutomaticMode(std::nullopt);
    }

    // As the direct-upload window's upload action: every path queued on a background thread, then the
    // queue asked. Returns once the paths (not a folder's contents) are queued; the event loop turns
    // meanwhile, so the dialogs can run.
    void send(const QStringList& paths, const QString& parentID)
    {
        auto queued = std::make_shared<std::atomic<bool>>(false);
        Dispatch::globalAsync([paths, parentID, queued] {
            for (const QString& path : paths)
                DVDirectUploaderManager::sharedInstance().processDircetUploadWithPath(path, parentID);
            DVDirectUploaderManager::sharedInstance().resfreshUploadFile();
            *queued = true;
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return queued->load(); }, 30000));
    }
    // Every document below the folder by its path of names from there: "folder" or its content's MD5.
    QMap<QString, QByteArray> serverTree(const QString& folderID, const QString& prefix = {})
    {
        QMap<QString, QByteArray> tree;
        for (const Document& child : docserver.server().documents().children(folderID)) {
            const QString path = prefix.isEmpty() ? child.name : prefix + QLatin1Char('/') + child.name;
            if (child.isFolder()) {
                tree.insert(path, "folder");
                tree.insert(serverTree(child.docid, path));
            } else {
                tree.insert(path, md5Of(TestSupport::readFile(docserver.server().objects().pathOf(child.object))));
            }
        }
        return tree;
    }
    std::optional<Document> serverChild(const QString& folderID, const QString& name)
    {
        return docserver.server().documents().childNamed(folderID, name);
    }
    QList<std::shared_ptr<DVDirectUpload>> directRecords()
    {
        return manager->submanagedObjectContext()->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload")));
    }
    QList<std::shared_ptr<DVLog>> rows()
    {
        return manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog")));
    }
    // True once no direct record waits and none runs.
    bool directQueueDone()
    {
        drainUploadQueue();
        for (const auto& record : directRecords()) {
            if (record->status() == 0)
                return false;
        }
        return !DVDirectUploaderManager::sharedInstance().uploadtask();
    }

    PreferringPresenter presenter;
};
