#pragma once
// Generated file contents: a fast, deterministic byte stream that can be computed at any offset, for
// the large sample file of the demo and for tests that check ranged reads without keeping a copy.
// Byte i is byte (i mod 8) of the 64-bit value mix(seed + i / 8).
#include <QByteArray>
#include <QString>

namespace SampleContent {

// The bytes [offset, offset + length) of the stream with that seed.
QByteArray bytes(quint64 seed, qint64 offset, qint64 length);

// Writes size bytes of the stream to the file (replacing it), a chunk at a time.
bool writeFile(const QString& path, quint64 seed, qint64 size, QString* error = nullptr);

} // namespace SampleContent
