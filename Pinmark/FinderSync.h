#pragma once
// The extension's logic inside the file manager: it asks the disk service for the badges of the volume's
// items over "test_socket", keeps the answers and the disk service's pushes and tells the file manager
// which items to draw again; it builds the context menus of volume items (asking the disk service which
// favourite and preview commands apply) and of home-folder items, and hands the commands to the disk
// service. Everything but the socket's reading and writing runs on the main context given at creation
// (the file manager's main loop); replies reach it there.
#include "Pinmark/BadgeStore.h"
#include "Pinmark/ExtensionJson.h"
#include "Pinmark/ExtensionMessageFramer.h"
#include "Pinmark/ExtensionSocketClient.h"
#include "Pinmark/FinderSyncController.h"
#include "Pinmark/FinderSyncMenu.h"
#include "Pinmark/PinmarkBus.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The five badges, in the order they are registered.
inline const std::vector<std::string> FinderSyncBadges = {"syncing", "cloud", "local", "locked", "failed"};

inline constexpr const char* NotificationExternalShare = "NotificationExternalShare";
inline constexpr const char* NotificationInternalShare = "NotificationInternalShare";
inline constexpr const char* NotificationAddFavorite = "NotificationAddFavorite";
inline constexpr const char* NotificationRevokeFavorite = "NotificationRevokeFavorite";
inline constexpr const char* NotificationShowPreview = "NotificationShowPreview";

class FinderSync : public ExtensionSocketClientDelegate {
public:
    static constexpr int kMostRetries = 5;
    static constexpr guint kRetryDelayMs = 200;
    static constexpr auto kMenuReplyWait = std::chrono::milliseconds(2000);

    // mainContext nullptr: the default main context (the file manager's).
    explicit FinderSync(FinderSyncController* controller, GMainContext* mainContext = nullptr);
    ~FinderSync() override;
    FinderSync(const FinderSync&) = delete;
    FinderSync& operator=(const FinderSync&) = delete;

    // The file manager shows the item: answers the badge kept for it (empty for none) and asks the disk
    // service for it once, for items below the mount path.
    std::string requestBadgeIdentifierForURL(const std::string& path);
    // One connection attempt; on failure a retry 0.2 s later, at most five in a budget.
    void launchClientConnection();
    // Drops the connection and the emblems and connects afresh with a new budget of attempts (the
    // programs' Quit, which must not end the file manager).
    void restart();

    bool ifItemInsideCloudDisk(const std::string& path) const;
    // Whether the fragment, as UTF-8 text, ends with "\r\n"; false for a fragment that is no valid UTF-8.
    static bool ifTheLastBlock(const std::string& fragment);
    // One message of the disk service (on the reading thread).
    void executeMethod(const std::string& method, JsonObject* message);

    FinderSyncMenuEntries menuForMenuKind(FinderSyncMenuKind kind);
    FinderSyncMenuEntries fileMenu();
    // The "param" of the disk service's "Menu" reply for the path; nullopt after 2.0 s without one.
    std::optional<std::string> sendMessageQueryTheFileMenu(const std::string& path);
    bool isSingleItem() const;
    bool CanBeSelected() const;
    bool ifSelectedItemInsideCloudDisk() const;

    void perform(FinderSyncAction action);
    void shareInboundLink();
    void shareInternalLink();
    void addFavorite();
    void revokeFavorite();
    void showPreviewWebview();
    void sendDirectUploadMission();

    bool isConnected() const;
    // When each connection attempt was made (monotonic microseconds), for the tests.
    std::vector<gint64> connectionAttemptTimes() const { return attemptTimes_; }
    bool ownsBusName() const { return bus_ && bus_->ownsName(); }

    void socketClientDidReceiveData(const std::string& fragment) override;
    void socketClientDidDisconnect() override;

private:
    void invokeOnMain(std::function<void()> work);
    void sendMessage(JsonObject* message);
    void applyBadge(unsigned generation, const std::string& path, const std::string& badge);
    void dropConnection();
    void dropEmblems();
    void postCommand(const char* notificationName);
    void cancelRetry();
    std::vector<std::string> selection() const;

    FinderSyncController* const controller_;
    GMainContext* const mainContext_;
    const std::string mountPath_;
    const std::string homePath_;
    const std::string socketPath_;
    const std::string settingsPath_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    // Main context only.
    std::unique_ptr<PinmarkBus> bus_;
    std::unique_ptr<ExtensionSocketClient> clientConnection_;
    int retryCounter_ = 0;
    GSource* retry_ = nullptr;
    BadgeStore badges_;
    std::set<std::string> askAgainOnConnect_; // shown while there was no connection
    std::vector<gint64> attemptTimes_;

    // The reading thread's.
    ExtensionMessageFramer data_;
    std::atomic<unsigned> generation_{0};

    // The "Menu" exchange between the main context and the reading thread.
    std::mutex menuMutex_;
    std::condition_variable menuArrived_;
    std::optional<std::string> awaitedMenuPath_;
    std::optional<std::string> menuDic_; // the reply's "param"
};
