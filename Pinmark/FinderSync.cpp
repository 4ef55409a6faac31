// The extension's badges and its connection to the disk service.
#include "Pinmark/FinderSync.h"

#include "Pinmark/PinmarkLog.h"
#include "Pinmark/PinmarkPlaces.h"
#include "Pinmark/SharedSettings.h"

#include <algorithm>
#include <dlfcn.h>

namespace {

// The file the extension's code was loaded from (the module inside the file manager).
std::string loadedFrom()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&loadedFrom), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

bool isUtf8(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

} // namespace

FinderSync::FinderSync(FinderSyncController* controller, GMainContext* mainContext)
    : controller_(controller),
      mainContext_(mainContext ? g_main_context_ref(mainContext) : g_main_context_ref(g_main_context_default())),
      mountPath_(PinmarkPlaces::mountPath()),
      homePath_(PinmarkPlaces::home()),
      socketPath_(PinmarkPlaces::socketPath()),
      settingsPath_(PinmarkPlaces::sharedSettingsPath())
{
    PinmarkLog::write(homePath_ + "Current Extension Version" + loadedFrom());
    // Quit arrives on the context that was the thread's default when the name was claimed.
    g_main_context_push_thread_default(mainContext_);
    bus_ = std::make_unique<PinmarkBus>([this] { restart(); });
    g_main_context_pop_thread_default(mainContext_);
    launchClientConnection();
}

FinderSync::~FinderSync()
{
    *alive_ = false;
    cancelRetry();
    if (clientConnection_)
        clientConnection_->close();
    bus_.reset();
    g_main_context_unref(mainContext_);
}

void FinderSync::invokeOnMain(std::function<void()> work)
{
    auto* call = new std::function<void()>([alive = alive_, work = std::move(work)] {
        if (*alive)
            work();
    });
    g_main_context_invoke_full(
        mainContext_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool FinderSync::ifItemInsideCloudDisk(const std::string& path) const
{
    return PinmarkPlaces::isSameOrBelow(path, mountPath_);
}

bool FinderSync::ifTheLastBlock(const std::string& fragment)
{
    return isUtf8(fragment) && fragment.size() >= 2 && fragment.compare(fragment.size() - 2, 2, "\r\n") == 0;
}

std::string FinderSync::requestBadgeIdentifierForURL(const std::string& path)
{
    // Only items below the mount path have badges: a category folder or anything deeper.
    if (PinmarkPlaces::depthBelow(path, mountPath_) < 1)
        return {};
    if (!isUtf8(path)) {
        PinmarkLog::write("WARRING: a volume item whose path is not UTF-8 gets no badge");
        return {};
    }
    const std::string kept = badges_.badge(path);
    if (!kept.empty() || badges_.asked(path))
        return kept;
    if (!isConnected()) {
        askAgainOnConnect_.insert(path);
        if (askAgainOnConnect_.size() > BadgeStore::kDefaultCapacity)
            askAgainOnConnect_.erase(askAgainOnConnect_.begin());
        return {};
    }
    badges_.markAsked(path);
    sendMessage(ExtensionJson::request("Icon", path).get());
    return {};
}

void FinderSync::sendMessage(JsonObject* message)
{
    if (clientConnection_)
        clientConnection_->write(ExtensionJson::convertToJSONData(message) + "\r\n");
}

bool FinderSync::isConnected() const { return clientConnection_ && clientConnection_->isConnected(); }

void FinderSync::cancelRetry()
{
    if (!retry_)
        return;
    g_source_destroy(retry_);
    g_source_unref(retry_);
    retry_ = nullptr;
}

void FinderSync::launchClientConnection()
{
    cancelRetry();
    attemptTimes_.push_back(g_get_monotonic_time());
    if (clientConnection_)
        clientConnection_->close();
    data_.clear(); // no reader runs now: the old one has ended
    ++generation_;
    clientConnection_ = std::make_unique<ExtensionSocketClient>(socketPath_, this);
    // Disabled counts as a failed attempt: the disk service enables the extension just after it asked
    // it to start again, and the next attempt reads the flag anew.
    if (SharedSettings::pinmarkEnabled(settingsPath_) && clientConnection_->connectWithAutoRead()) {
        std::set<std::string> shown;
        shown.swap(askAgainOnConnect_);
        for (const std::string& path : shown)
            controller_->setBadgeChanged(path);
        return;
    }
    if (retryCounter_ >= kMostRetries)
        return;
    ++retryCounter_;
    retry_ = g_timeout_source_new(kRetryDelayMs);
    g_source_set_callback(
        retry_,
        [](gpointer self) -> gboolean {
            auto* finderSync = static_cast<FinderSync*>(self);
            g_source_unref(finderSync->retry_);
            finderSync->retry_ = nullptr;
            finderSync->launchClientConnection();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(retry_, mainContext_);
}

void FinderSync::restart()
{
    dropConnection();
    retryCounter_ = 0;
    launchClientConnection();
}

void FinderSync::dropConnection()
{
    cancelRetry();
    if (clientConnection_)
        clientConnection_->close();
    ++generation_;
    dropEmblems();
}

void FinderSync::dropEmblems()
{
    // The emblems go, and the items ask again once a connection answers.
    for (const std::string& path : badges_.clear()) {
        askAgainOnConnect_.insert(path);
        controller_->setBadgeChanged(path);
    }
}

void FinderSync::socketClientDidReceiveData(const std::string& fragment)
{
    for (const std::string& text : data_.append(fragment)) {
        const JsonObjectPtr message = ExtensionJson::dictionaryWithJsonString(text.c_str());
        if (!message)
            continue;
        if (const std::optional<std::string> method = ExtensionJson::textMember(message.get(), "method"))
            executeMethod(*method, message.get());
    }
}

void FinderSync::socketClientDidDisconnect()
{
    const unsigned generation = generation_;
    invokeOnMain([this, generation] {
        if (generation != generation_)
            return;
        PinmarkLog::write("NOTE: the connection to the disk service ended; the emblems are dropped");
        dropEmblems();
    });
}

void FinderSync::executeMethod(const std::string& method, JsonObject* message)
{
    const std::optional<std::string> path = ExtensionJson::textMember(message, "path");
    if (!path)
        return;
    if (method == "Menu") {
        const std::string param = ExtensionJson::textMember(message, "param").value_or(std::string());
        std::lock_guard lock(menuMutex_);
        // Only the reply for the item being asked about: a late one would be another item's menu.
        if (awaitedMenuPath_ != *path)
            return;
        menuDic_ = param;
        menuArrived_.notify_all();
        return;
    }
    if (method != "Icon")
        return;
    const std::optional<std::string> badge = ExtensionJson::textMember(message, "param");
    if (!badge || std::find(FinderSyncBadges.begin(), FinderSyncBadges.end(), *badge) == FinderSyncBadges.end()
        || PinmarkPlaces::depthBelow(*path, mountPath_) < 1) {
        PinmarkLog::write("WARRING: a badge for a path outside the volume or of an unknown kind was ignored");
        return;
    }
    const unsigned generation = generation_;
    invokeOnMain([this, generation, path = *path, badge = *badge] { applyBadge(generation, path, badge); });
}

void FinderSync::applyBadge(unsigned generation, const std::string& path, const std::string& badge)
{
    // An answer of a connection that has gone since, or one that changes nothing, is not drawn again.
    if (generation != generation_ || !badges_.setBadge(path, badge))
        return;
    controller_->setBadgeChanged(path);
}
