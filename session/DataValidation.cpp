/*
 * Hashes bytes in memory and shares FileHash's hexadecimal form, so both digests compare as text.
 */
#include "session/DataValidation.h"

#include "session/FileHash.h"

#include <QCryptographicHash>

namespace DataValidation {

QString md5(const QByteArray& data)
{
    return FileHash::hexadecimal(QCryptographicHash::hash(data, QCryptographicHash::Md5));
}

} // namespace DataValidation
