#pragma once
// Whether a file's cache holds content that is not on the server yet. One answer for every place that
// could lose such content: the listing merges, the quit clean-up, the expiry sweep, the block cache and
// the whole-file download. An item holds unsent content when
//   - its sync state is 2 (in transfer), 4 (made on the volume, waiting for its first upload) or 5 (its
//     last upload failed), or
//   - it has an upload record that is waiting (status 0) or paused (1). A waiting record whose
//     needUpload is NO and whose item is not in transfer is an edit written through a handle that is
//     still open (recordPendingEdit of DVFileCacheManager): not handed off yet, but the user's all the same.
// Such a cache file is never deleted by a clean-up and never overwritten by server content.
#include <functional>
#include <memory>

class DVFileUpload;
class DVItem;
class DVItemManager;
class DVObjectID;

namespace UnsentContent {

bool holdsUnsentContent(const std::shared_ptr<DVItem>& item);
bool holdsUnsentContent(const DVItem& item);
// The same where the caller may know that the item has no upload record (a lookup that saw none): then
// only the sync state is asked.
bool holdsUnsentContent(const DVItem& item, bool mayHaveUploadRecord);
// The same asked afresh of the store, in the calling thread's context (for a thread other than the one
// the item came from). An item that is gone, or a store that cannot answer, counts as holding unsent
// content: nothing is replaced on a guess.
bool holdsUnsentContentNow(DVItemManager* store, const DVObjectID& item);
// A check for a download that replaces the item's cache file, to run on any thread: true while the item
// took no unsent content since the download began (on a file without any): no open upload record and
// not in state 4 or 5. State 2 alone does not count there: the whole-file download marks its own item so,
// and every upload has its open record.
std::function<bool()> replaceCheckFor(const std::shared_ptr<DVItem>& item);

// True for a record that stands for an edit not yet handed off: waiting, needUpload NO, and its item not
// in transfer (an upload that runs or was cut off also clears needUpload, but sets the item to 2 first).
bool isPendingEdit(const DVFileUpload& record);

} // namespace UnsentContent
