#pragma once
// The bytes a file of the volume must hold after a sequence of edits, kept beside the server's content
// the file started from: what every read must answer, and what the file's cache must hand to the
// upload at close.
#include <QByteArray>

class EditModel {
public:
    static constexpr qint64 kBlockSize = 65536;

    explicit EditModel(QByteArray server);

    const QByteArray& bytes() const { return bytes_; }
    qint64 size() const { return bytes_.size(); }

    // A write at the offset; a gap past the end reads as zeros.
    void write(qint64 offset, const QByteArray& data);
    // Truncation down, or up with zeros.
    void resize(qint64 size);
    // A preallocation of the range: the content stays; without keepSize a range past the end extends
    // the file with zeros.
    void reserve(qint64 offset, qint64 length, bool keepSize);

    // What the server would get from the cache: the cache file's bytes, except in every block that the
    // bitmap marks missing ("0"), which the upload fetches from the server first. Blocks past the end of
    // the bitmap, or any other mark, count as held by the cache file.
    QByteArray uploadedFrom(const QByteArray& cacheFile, const QByteArray& bitmap) const;

    // The first offset at which the two differ (the shorter length when one is a prefix), or -1.
    static qint64 firstDifference(const QByteArray& got, const QByteArray& expected);

private:
    QByteArray server_;
    QByteArray bytes_;
};
