#pragma once
// What the item-store tests share: a fresh store per test (under the test's own data home), a badge sink
// that records what the tree pushes, real threads, and builders of server replies.
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>

// Readable strings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Records every push as "file <path>", "<badge> <path>" or "unlock <path>".
class RecordingBadgeSink : public DVBadgeSink {
public:
    void tellFinderSyncTheFileBadge(const QString& displayPath) override;
    void tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge) override;
    void removeTheLockBadge(const QString& displayPath) override;
    // The pushes so far, which are then forgotten.
    QStringList take();

private:
    std::mutex mutex_;
    QStringList pushes_;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new account identifier: 32 upper-case hexadecimal digits.
    static QString newAccountID();
    // Runs the work on a thread of its own and waits until that thread has ended.
    static void onThread(const std::function<void()>& work);

    std::shared_ptr<DVItem> item(const QString& displayPath) { return manager->itemWithDisplayPath(displayPath); }
    // A category folder under the root, as the library list makes it (saved by the caller).
    std::shared_ptr<DVCategory> addCategory(const std::shared_ptr<DVManagedObjectContext>& context);

    // Server replies.
    static QJsonObject library(const QString& docname, const QString& doctype, const QString& otag);
    static QJsonObject folder(const QString& name, const QString& rev);
    static QJsonObject file(const QString& name, const QString& rev, qint64 size = 100, qint64 attr = 0);
    static QByteArray libraryListReply(const QJsonArray& libraries);
    static QByteArray folderListingReply(const QJsonArray& folders, const QJsonArray& files);

    // Merges a library list and sweeps the category folder, as the listing of a category does.
    void listLibraries(const QJsonArray& libraries, quint64 docType = 2);
    // Merges a folder listing (with its sweep) into the folder at the path.
    bool listFolder(const QString& displayPath, const QJsonArray& folders, const QJsonArray& files);

    QString accountID;
    std::unique_ptr<DVItemManager> manager;
    std::shared_ptr<RecordingBadgeSink> badges;
};
