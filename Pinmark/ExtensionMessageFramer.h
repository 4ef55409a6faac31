#pragma once
// Reassembles the disk service's messages from what the socket delivers: reads of at most 256 bytes that
// may end anywhere, inside a message or inside a character. Each message is ended by "\r\n"; the bytes
// after the last terminator wait for the next read. A tail that grows past 1 MiB without a terminator is
// dropped: no message of the disk service comes near that size.
#include <cstddef>
#include <string>
#include <vector>

class ExtensionMessageFramer {
public:
    static constexpr size_t kMaxPendingBytes = 1024 * 1024;

    // Adds one read; answers the messages it completed, in order, without their terminators.
    std::vector<std::string> append(const std::string& fragment);
    size_t pendingSize() const { return pending_.size(); }
    void clear() { pending_.clear(); }

private:
    std::string pending_;
};
