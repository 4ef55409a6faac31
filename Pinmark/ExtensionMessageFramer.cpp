#include "Pinmark/ExtensionMessageFramer.h"

#include "Pinmark/PinmarkLog.h"

std::vector<std::string> ExtensionMessageFramer::append(const std::string& fragment)
{
    // A terminator may be split between two reads: look from one byte before the new bytes on.
    const size_t searchFrom = pending_.empty() ? 0 : pending_.size() - 1;
    pending_ += fragment;
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t end = pending_.find("\r\n", searchFrom); end != std::string::npos; end = pending_.find("\r\n", start)) {
        messages.push_back(pending_.substr(start, end - start));
        start = end + 2;
    }
    pending_.erase(0, start);
    if (pending_.size() > kMaxPendingBytes) {
        PinmarkLog::write("WARRING: a message of the disk service longer than 1 MiB was dropped");
        pending_.clear();
    }
    return messages;
}
