#pragma once
// Digests of data held in memory.
#include <QByteArray>
#include <QString>

namespace DataValidation {

// The MD5 of the bytes as 32 upper-case hexadecimal digits.
QString md5(const QByteArray& data);

} // namespace DataValidation
