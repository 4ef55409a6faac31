#pragma once
// The MD5 of a string, as the per-user identifier and the cache entry names use it.
#include <QString>

namespace MD5 {

// The MD5 of the string's UTF-8 bytes, up to the first NUL character, as 32 upper-case hexadecimal digits.
QString md5(const QString& text);

} // namespace MD5
