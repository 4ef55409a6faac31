#pragma once
// An offset and a length in a file, as a value.
#include <QString>
#include <QtGlobal>

class DVFileSlice {
public:
    DVFileSlice(qint64 beginOffset, qint64 length) : beginOffset_(beginOffset), length_(length) {}
    static DVFileSlice sliceWithBeginOffset(qint64 beginOffset, qint64 length) { return DVFileSlice(beginOffset, length); }

    qint64 beginOffset() const { return beginOffset_; }
    qint64 length() const { return length_; }
    // "[DVFileSlice beginOffset: <offset> length: <length>]"
    QString description() const;

    bool operator==(const DVFileSlice&) const = default;

private:
    qint64 beginOffset_;
    qint64 length_;
};
