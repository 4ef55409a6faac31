#pragma once
// The whole-file download of an item into its cache file in one background transfer (instead of block by
// block): "osdownload" gives a ready-signed request, whose answer goes to the item's cache path. The
// item's sync state, cache record and bitmap are left as they are.
//
// The transfer runs on a thread of the global queue; only a complete 2xx answer replaces the cache file
// (DVObjectDownload). A cache file that holds content not yet on the server is never replaced: that is
// asked before the transfer and again under the item's lock right before the replacement.
#include "session/DVError.h"

#include <functional>
#include <memory>
#include <optional>

class DVManagedObject;

class DVFileTransmitter {
public:
    using Handle = std::function<void(const std::optional<DVError>& error)>;

    DVFileTransmitter() = delete;

    // True when the transfer was started: the handle is called later, once, on the transfer's thread,
    // with nil after a success or with the transfer's error. False when nothing was started: the handle
    // has then been called with the request's error (also for an incomplete sign-in record), except for
    // an argument that is not an item, which answers false and never calls it.
    static bool downloadFile1(const std::shared_ptr<DVManagedObject>& item, Handle handle);
};
