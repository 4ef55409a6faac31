#include "session/StringMD5.h"

#include "session/DataValidation.h"

namespace MD5 {

QString md5(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The digest has always been taken of the string as a C string, so it stops at a NUL.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return DataValidation::md5(bytes);
}

} // namespace MD5
