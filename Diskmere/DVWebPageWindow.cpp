/*
 * Hands out web-page windows built by an installed maker, or a substitute that only logs the
 * request.
 */
#include "Diskmere/DVWebPageWindow.h"

#include "platform/Log.h"

#include <mutex>

namespace {

class LoggingWebPageWindow final : public DVWebPageWindow {
public:
    void showWebViewWindow(const QString& page, const QString& docid, const QString&) override
    {
        // One arg call fills both places, so a "%2" inside page stays as it is.
        Log::write(QStringLiteral("NOTE: no web-page window in this program; the page %1 (document %2) is not shown")
                       .arg(page, docid.isNull() ? QStringLiteral("none") : docid));
    }
    void closeWindow() override {}
};

std::mutex makerMutex;
DVWebPageWindow::Maker installedMaker;

} // namespace

DVWebPageWindow::~DVWebPageWindow() = default;

void DVWebPageWindow::install(Maker maker)
{
    std::lock_guard lock(makerMutex);
    installedMaker = std::move(maker);
}

std::shared_ptr<DVWebPageWindow> DVWebPageWindow::make()
{
    Maker maker;
    {
        // Copied under the lock but called after it, so a maker may itself call install or make
        // without deadlock.
        std::lock_guard lock(makerMutex);
        maker = installedMaker;
    }
    std::shared_ptr<DVWebPageWindow> window = maker ? maker() : nullptr;
    // A maker returning null also gets the substitute.
    return window ? window : std::make_shared<LoggingWebPageWindow>();
}
