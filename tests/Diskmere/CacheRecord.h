#pragma once
// Where the disk service keeps the bytes of a file of the volume, as its item store records them: the
// cache file behind the item and the block bitmap beside it. Read with SQLite from the store files under
// the data folder while the service runs (the store is in WAL mode, so reading never blocks it).
#include <QByteArray>
#include <QString>
#include <optional>

struct CacheRecord {
    QString backupPath;
    QString bitmapPath; // empty when the item has no cache record

    // The record of the one server file with that name in the stores; empty when there is none, or
    // more than one.
    static std::optional<CacheRecord> ofFileNamed(const QString& name);
};
