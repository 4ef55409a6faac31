/*
 * Keeps a list of batches in memory beside one property-list file, and hands out single batches as
 * wrappers that can step to their neighbours. A manager loads the list in setup, and an append
 * goes to memory first and then to the file. A wrapper holds its own copy of the batch and a weak
 * link to its manager, so it steps by looking the batch up by value and asking for the position
 * beside it. Once the manager is gone, a wrapper still gives its entries but no position or
 * neighbours.
 */
#include "cache/DVDownloadFileInformationManager.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "session/DVPathIndicator.h"

#include <QFileInfo>

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformation::informationWithArray(const std::optional<QVariantList>& array)
{
    return std::make_shared<DVDownloadFileInformation>(array);
}

qsizetype DVDownloadFileInformation::index() const
{
    const std::shared_ptr<DVDownloadFileInformationManager> manager = manager_.lock();
    // The lookup compares contents and gives the first match: in a list A, B, A the wrapper of the
    // last A answers 0.
    return manager && array_ ? manager->indexOf(*array_) : -1;
}

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformation::last() const
{
    const std::shared_ptr<DVDownloadFileInformationManager> manager = manager_.lock();
    const qsizetype position = index();
    // The test covers both the first batch (0) and one that is not found (-1).
    return manager && position > 0 ? manager->infoWithIndex(position - 1) : nullptr;
}

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformation::next() const
{
    const std::shared_ptr<DVDownloadFileInformationManager> manager = manager_.lock();
    const qsizetype position = index();
    // A missing batch must be excluded here, since -1 + 1 would give the first batch. The far end
    // needs no test, because infoWithIndex answers nullptr for a position past it.
    return manager && position >= 0 ? manager->infoWithIndex(position + 1) : nullptr;
}

std::shared_ptr<DVDownloadFileInformationManager> DVDownloadFileInformationManager::defaultManager()
{
    return managerWithPath(DVPathIndicator::pathForDownloadFileInformation());
}

std::shared_ptr<DVDownloadFileInformationManager> DVDownloadFileInformationManager::managerWithPath(const QString& path)
{
    auto manager = std::make_shared<DVDownloadFileInformationManager>(path);
    manager->setup();
    return manager;
}

void DVDownloadFileInformationManager::setup()
{
    if (path_.isEmpty())
        return;
    if (!QFileInfo::exists(path_)) {
        infos_.clear();
        save();
        return;
    }
    infos_ = readList(path_);
}

QVariantList DVDownloadFileInformationManager::readList(const QString& path)
{
    QVariantList batches;
    for (const QVariant& batch : PropertyList::read(path).toList()) {
        // Root elements that are not lists are left out, so the next save writes the file without
        // them.
        if (batch.typeId() == QMetaType::QVariantList)
            batches << batch;
    }
    return batches;
}

bool DVDownloadFileInformationManager::save()
{
    QString error;
    if (path_.isEmpty() || !PropertyList::writeAtomically(path_, infos_, &error)) {
        Log::write(QStringLiteral("ERROR: the download records could not be written to %1: %2").arg(path_, error));
        return false;
    }
    return true;
}

bool DVDownloadFileInformationManager::addFiles(const QVariantList& files)
{
    // The QVariant wrapper makes the batch one element; appending the bare list would splice its
    // entries in as separate elements.
    infos_.append(QVariant(files));
    return save();
}

bool DVDownloadFileInformationManager::cleanAll()
{
    infos_ = readList(path_);
    return save();
}

qsizetype DVDownloadFileInformationManager::indexOf(const QVariantList& batch) const
{
    return infos_.indexOf(QVariant(batch));
}

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformationManager::wrap(const std::optional<QVariantList>& batch)
{
    auto information = DVDownloadFileInformation::informationWithArray(batch);
    // This link is set only when a shared_ptr owns the manager; otherwise weak_from_this is empty
    // and the wrapper finds no neighbours.
    information->manager_ = weak_from_this();
    return information;
}

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformationManager::infoWithIndex(qsizetype index)
{
    if (index < 0 || index >= infos_.size())
        return nullptr;
    return wrap(infos_.at(index).toList());
}

std::shared_ptr<DVDownloadFileInformation> DVDownloadFileInformationManager::latestInformation()
{
    return wrap(infos_.isEmpty() ? std::nullopt : std::optional<QVariantList>(infos_.last().toList()));
}

qsizetype DVDownloadFileInformationManager::count() const
{
    // Counts what is on disk, which differs from infos_ after a save that failed.
    return readList(path_).size();
}
