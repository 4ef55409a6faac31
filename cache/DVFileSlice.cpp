/*
 * Renders a slice's offset and length as text, both in decimal.
 */
#include "cache/DVFileSlice.h"

QString DVFileSlice::description() const
{
    return QStringLiteral("[DVFileSlice beginOffset: %1 length: %2]").arg(beginOffset_).arg(length_);
}
