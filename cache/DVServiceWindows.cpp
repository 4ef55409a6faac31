#include "cache/DVServiceWindows.h"

#include "platform/Log.h"

#include <mutex>

namespace {

// Stands in until the service windows are there: a request is logged; nothing is shown.
class LoggingServiceWindows final : public DVServiceWindows {
public:
    void showFileTransferWindow() override
    {
        Log::write(QStringLiteral("NOTE: no transfer window in this program; the request to show it is logged"));
    }
    void showDirctUploadPanel() override
    {
        Log::write(QStringLiteral("NOTE: no direct-upload window in this program; the request to show it is logged"));
    }
    void refreshUploadingCell() override {} // no transfer window, no row to refresh
    bool uploadingViewVisible() const override { return false; }
    void addTheUploadingCell(const std::shared_ptr<DVItem>&) override
    {
        Log::write(QStringLiteral("NOTE: no transfer window in this program; no uploading row is added"));
    }
};

std::mutex windowsMutex;

// Returns a reference to the shared pointer itself, so windowsMutex must be held for as long as it
// is used.
std::shared_ptr<DVServiceWindows>& installedWindows()
{
    static std::shared_ptr<DVServiceWindows> windows = std::make_shared<LoggingServiceWindows>();
    return windows;
}

} // namespace

DVServiceWindows::~DVServiceWindows() = default;

void DVServiceWindows::setDirectUploadFileNames(const QStringList& paths)
{
    Log::write(QStringLiteral("NOTE: no direct-upload window in this program; %1 items to send are kept").arg(paths.size()));
    std::lock_guard lock(fileNamesMutex_);
    fileNames_ = paths;
}

QStringList DVServiceWindows::directUploadFileNames() const
{
    std::lock_guard lock(fileNamesMutex_);
    return fileNames_;
}

void DVServiceWindows::install(std::shared_ptr<DVServiceWindows> windows)
{
    std::lock_guard lock(windowsMutex);
    // A null argument is replaced here, so current() never returns null.
    installedWindows() = windows ? std::move(windows) : std::make_shared<LoggingServiceWindows>();
}

std::shared_ptr<DVServiceWindows> DVServiceWindows::current()
{
    std::lock_guard lock(windowsMutex);
    return installedWindows();
}
