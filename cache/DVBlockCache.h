#pragma once
// The rules of a cached server file's blocks, in one place. A block marked missing ("0") holds in the
// cache file nothing but the server's bytes of that range at the cache's revision (or a hole), so it can
// always be fetched over; every other block is present ("1") and is never fetched over. The bitmap has
// one mark per block of the cache file, whose length may differ from the server's size once the user cut
// or extended the file. The volume changes a cache file only through these operations:
//   - a write fetches first the missing blocks it covers only in part (at most its first and last), and,
//     when it reaches past the end, the old last block when that is missing and partial; then it writes
//     and marks every block it touched present (blocks it covers whole need no fetch);
//   - a cut fetches the missing block that holds the new end when the cut falls inside it, then cuts;
//     cut blocks are gone from the bitmap. An extension (by truncation or preallocation) fetches the old
//     last block when it is missing and partial, and the new blocks are present (zeros of the user's);
//   - an exchange makes the whole content the user's: every block present;
//   - before an upload every missing block is fetched (fetchForUpload).
// Files without a cache record (made here, or never read) have no rules: the operation just runs.
// Fetches happen outside the item's lock (DVItemLocks); the change of the cache file and its bitmap
// happens under it. Errors: EIO (or the download's own error) when a needed block cannot be had; then the
// cache file is left unchanged.
#include "session/DVError.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class DVItem;

class DVBlockCache {
public:
    // Runs write (which writes size bytes at offset into the cache file and answers its count, or -1)
    // under these rules. -1 with *error when a block around the edit could not be fetched.
    static qint64 writeRange(const std::shared_ptr<DVItem>& item, qint64 offset, quint64 size,
                             const std::function<qint64()>& write, std::optional<DVError>* error);
    // Runs resize (which sets the cache file's length to length, answering false with errno set on a
    // failure) under these rules, for a cut and an extension alike. False with *error on a failure.
    static bool truncateToSize(const std::shared_ptr<DVItem>& item, qint64 length, const std::function<bool()>& resize,
                               std::optional<DVError>* error);
    // Runs replace (which puts new content into the cache file, false with errno set on a failure), then
    // every block is the user's; a server file without a record gets one at its revision.
    static bool exchangeContents(const std::shared_ptr<DVItem>& item, const std::function<bool()>& replace);
    // Fetches every missing block of the cache file, so that it holds the whole content to send; never
    // over present blocks. False with *error when one could not be had (for instance the server now
    // holds another revision); the blocks that arrived stay.
    static bool fetchForUpload(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error);
    // The error of a fetch refused because the server (or the item) names a newer revision than the cache
    // holds: base with a mark in its user info. Unlike a network failure, waiting never helps: the
    // missing blocks of the cache's revision cannot be had any more.
    static DVError newerRevisionError(const DVError& base);
    static bool isNewerRevision(const std::optional<DVError>& error);
};
