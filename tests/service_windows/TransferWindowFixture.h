#pragma once
// The transfer window on the real item store and upload engine of the upload tests (the local server,
// the volume driver and the direct queue in this process), opened as the disk service opens it: by the
// distributed notification "NotificationCallTransferWindow". Alerts are answered by the presenter's
// automatic mode.
#include "tests/upload/DirectUploaderTest.h"

#include "platform/DistributedNotificationCenter.h"
#include "service_windows/DVTaskManagerWC.h"
#include "service_windows/TransferCell.h"
#include "service_windows/TransferWindows.h"
#include "session/AlertPresenter.h"
#include "session/Localization.h"
#include "store/FileSystem/DVLog.h"

#include <QApplication>

class TransferWindowTest : public DirectUploaderTest {
protected:
    void SetUp() override
    {
        DirectUploaderTest::SetUp();
        AlertPresenter::setAutomaticMode(true);
        transfer = TransferWindows::install(manager.get());
    }
    void TearDown() override
    {
        TransferWindows::uninstall();
        transfer.reset();
        QApplication::closeAllWindows();
        QApplication::processEvents();
        AlertPresenter::setAutomaticMode(std::nullopt);
        DirectUploaderTest::TearDown();
    }

    // Posts the request and waits for the new window; nullptr when none came.
    DVTaskManagerWC* openWindow()
    {
        DVTaskManagerWC* before = transfer->dvTaskManagerWc();
        EXPECT_TRUE(DistributedNotificationCenter::defaultCenter().post(NotificationCallTransferWindow));
        TestSupport::waitUntil([&] { return transfer->dvTaskManagerWc() && transfer->dvTaskManagerWc() != before; }, 20000);
        DVTaskManagerWC* wc = transfer->dvTaskManagerWc();
        return wc != before ? wc : nullptr;
    }

    // Row r of the tab's table as drawn now.
    static TransferCell cellOf(DVTaskManagerWC* wc, QListView* table, int row) { return wc->tableViewViewForRow(table, row); }
    static QStringList namesOf(DVTaskManagerWC* wc, QListView* table)
    {
        QStringList names;
        for (int row = 0; row < wc->numberOfRowsInTableView(table); ++row)
            names << cellOf(wc, table, row).fileName;
        return names;
    }
    static QString stateOf(DVTaskManagerWC* wc, int row) { return cellOf(wc, wc->uploadingTableView(), row).stateText; }

    // A transfer-log row, saved.
    std::shared_ptr<DVLog> logRow(const QString& path, const QString& time, const QString& error = {}, qint64 size = 10,
                                  qint64 opType = 0)
    {
        const auto context = manager->submanagedObjectContext();
        const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        if (!path.isNull())
            log->setPath(path);
        log->setFileName(path.section(QLatin1Char('/'), -1));
        log->setFileExtension(path.section(QLatin1Char('.'), -1).toLower());
        log->setSize(size);
        log->setOpType(opType);
        log->setTimeSamp(time);
        if (!error.isNull())
            log->setError(error);
        EXPECT_TRUE(context->save());
        return log;
    }
    // A volume file waiting for its upload as the volume leaves it: sync state 2 (or 4), its record waiting.
    std::shared_ptr<DVFileUpload> waitingFile(const QString& name, const QByteArray& bytes, qint64 syncState = 2)
    {
        const auto record = savedFile(name, 1000, bytes);
        setSyncState(name, syncState);
        return record;
    }
    void setSyncState(const QString& name, qint64 syncState)
    {
        const auto file = item(pathOf(name));
        file->setSyncState(syncState);
        EXPECT_TRUE(manager->saveChanges());
    }
    void setStatus(const std::shared_ptr<DVManagedObject>& record, qint64 status)
    {
        const auto context = manager->submanagedObjectContext();
        const auto fresh = context->objectWithID(record->objectID());
        fresh->setValueForKey(QStringLiteral("status"), status);
        EXPECT_TRUE(context->save());
    }

    // Waits, without turning the main loop, until the record has the status and both queues are idle;
    // its final status.
    qint64 settle(const std::shared_ptr<DVManagedObject>& record, qint64 wanted = 2, int timeoutMs = 60000)
    {
        return waitForRecord(record, wanted, [] {
            return DVFileCacheManager::sharedInstance().uploadArray().isEmpty() && !DVDirectUploaderManager::sharedInstance().uploadtask();
        }, timeoutMs);
    }

    std::shared_ptr<TransferWindows> transfer;
};

// The same, with the window's texts in Simplified Chinese, as the tests read them.
class ChineseTransferWindowTest : public TransferWindowTest {
protected:
    void SetUp() override
    {
        TransferWindowTest::SetUp();
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
    }
    void TearDown() override
    {
        Localization::setLanguage(std::nullopt);
        TransferWindowTest::TearDown();
    }
};
