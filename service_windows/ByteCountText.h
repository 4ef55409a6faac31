#pragma once
// A size in bytes as the user reads it, in decimal units (1000 bytes to the kilobyte): "Zero KB",
// "1 byte", "999 bytes", "12 KB", "1.5 MB", "2.25 GB". The transfer and direct-upload windows use it for
// file sizes and rates.
#include <QString>

namespace ByteCountText {

QString decimal(qint64 bytes);

} // namespace ByteCountText
