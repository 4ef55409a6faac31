#pragma once
// Whether a file's cache holds content that is not on the server yet: its item is in transfer (sync state
// 2), waiting for its first upload (4) or failed to upload (5), or it has an upload record that is waiting
// or paused. Such a cache file is never deleted by a clean-up and never overwritten by server content.
#include <memory>

class DVItem;

namespace UnsentContent {

bool holdsUnsentContent(const std::shared_ptr<DVItem>& item);

} // namespace UnsentContent
