#pragma once
// The list of download batches kept in "download.info" (an XML property list whose root array holds the
// batches, each an array of entries) in the shared application-support folder. Each manager reads the
// file once when it is made and writes it whole and atomically after every change. Nothing in the running
// system adds batches; an entry is any property-list value (the caller's choice).
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

class DVDownloadFileInformationManager;

// One batch, seen through the manager that made it.
class DVDownloadFileInformation {
public:
    // A batch; nullopt wraps no batch at all.
    static std::shared_ptr<DVDownloadFileInformation> informationWithArray(const std::optional<QVariantList>& array);
    explicit DVDownloadFileInformation(const std::optional<QVariantList>& array) : array_(array) {}

    const std::optional<QVariantList>& files() const { return array_; }
    // Its position in the manager's list; -1 when it is not there (or there is no manager).
    qsizetype index() const;
    // The batch before it and the batch after it; nullptr at either end.
    std::shared_ptr<DVDownloadFileInformation> last() const;
    std::shared_ptr<DVDownloadFileInformation> next() const;

private:
    friend class DVDownloadFileInformationManager;
    std::optional<QVariantList> array_;
    std::weak_ptr<DVDownloadFileInformationManager> manager_;
};

class DVDownloadFileInformationManager : public std::enable_shared_from_this<DVDownloadFileInformationManager> {
public:
    // A new manager on the "download.info" path (not a shared one).
    static std::shared_ptr<DVDownloadFileInformationManager> defaultManager();
    // Writes an empty list when no file is at the path; otherwise reads the list from it.
    static std::shared_ptr<DVDownloadFileInformationManager> managerWithPath(const QString& path);

    const QString& path() const { return path_; }
    const QVariantList& infos() const { return infos_; }

    // Appends the batch and saves; false when the file could not be written.
    bool addFiles(const QVariantList& files);
    bool save();
    // Reads the list again and writes it back; removes nothing.
    bool cleanAll();
    // The batch's position; -1 when absent.
    qsizetype indexOf(const QVariantList& batch) const;
    // The batch at the position, or nullptr when the position is not below the count.
    std::shared_ptr<DVDownloadFileInformation> infoWithIndex(qsizetype index);
    // The last batch; wraps no batch when the list is empty.
    std::shared_ptr<DVDownloadFileInformation> latestInformation();
    // The number of batches in the file, read again.
    qsizetype count() const;

    explicit DVDownloadFileInformationManager(const QString& path) : path_(path) {}

private:
    void setup();
    static QVariantList readList(const QString& path);
    std::shared_ptr<DVDownloadFileInformation> wrap(const std::optional<QVariantList>& batch);

    QString path_;
    QVariantList infos_;
};
