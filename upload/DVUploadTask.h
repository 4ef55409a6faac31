#pragma once
// The call an upload client has in flight, as the transfer window sees it: cancelling it (to pause or
// delete the upload) stops the transfer at its next progress report, and the call ends cancelled,
// without a response. Safe from any thread.
#include <atomic>

class DVUploadTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};
