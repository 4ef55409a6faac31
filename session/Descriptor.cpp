/*
 * Reads typed values out of a loosely typed dictionary. Text accessors go through stringValue()
 * and integer ones through integerEntry() to integerValue(), which accepts numbers and decimal
 * text alike. Bad or missing input gives a null string or 0 and no error, so a caller cannot tell
 * a missing size from a size of 0.
 */
#include "session/Descriptor.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace Descriptor {
namespace {

QString stringValue(const QVariantMap& descriptor, const char* key)
{
    const auto it = descriptor.constFind(QLatin1String(key));
    // An entry that is present but null is treated like a missing one.
    if (it == descriptor.cend() || !it->isValid() || it->isNull())
        return {};
    return it->toString();
}

qint64 integerEntry(const QVariantMap& descriptor, const char* key)
{
    // A missing key yields an invalid QVariant, which integerValue() turns into 0.
    return integerValue(descriptor.value(QLatin1String(key)));
}

// Parses like C's strtoll in base 10: " -12ab" gives -12, and "abc" gives 0 because no digit is
// read.
qint64 integerOfText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulate as a negative number so that the smallest value fits; saturate on overflow.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // The division truncates toward zero, which makes this the exact limit for value * 10 -
        // digit. With value at -922337203685477580 a digit 8 still fits and gives the lowest
        // number, while a digit 9 saturates.
        if (value < (lowest + digit) / 10) {
            value = lowest;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart, so negating it would overflow;
    // "9223372036854775808" therefore gives the largest qint64.
    return value == lowest ? std::numeric_limits<qint64>::max() : -value;
}

} // namespace

qint64 integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return integerOfText(value.toString());
    case QMetaType::QByteArray:
        return integerOfText(QString::fromUtf8(value.toByteArray()));
    case QMetaType::Double:
    case QMetaType::Float: {
        // Whole part, as the integer value of a JSON number is taken (no rounding).
        const double number = value.toDouble();
        // NaN and numbers near or beyond the qint64 range are caught first, because casting them
        // would be undefined behaviour.
        if (std::isnan(number))
            return 0;
        if (number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(std::trunc(number));
    }
    default: {
        bool ok = false;
        // Other types rely on Qt's conversion; one that fails, as for an invalid QVariant, counts
        // as 0.
        const qint64 number = value.toLongLong(&ok);
        return ok ? number : 0;
    }
    }
}

QString formatDocName(const QString& name)
{
    if (name.isEmpty())
        return {};
    QString formatted = name;
    formatted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return formatted;
}

QString identifier(const QVariantMap& descriptor) { return stringValue(descriptor, "docid"); }

QString name(const QVariantMap& descriptor) { return stringValue(descriptor, "name"); }

// Unlike name(), the text is normalised: "a\b" comes back as "a/b".
QString docname(const QVariantMap& descriptor) { return formatDocName(stringValue(descriptor, "docname")); }

QString rev(const QVariantMap& descriptor) { return stringValue(descriptor, "rev"); }

QString otag(const QVariantMap& descriptor) { return stringValue(descriptor, "otag"); }

quint64 type(const QVariantMap& descriptor) { return quint64(integerEntry(descriptor, "type")); }

quint64 docType(const QVariantMap& descriptor)
{
    static const QString names[] = {QStringLiteral("userdoc"), QStringLiteral("groupdoc"),
                                    QStringLiteral("customdoc"), QStringLiteral("sharedoc"),
                                    QStringLiteral("archivedoc")};
    const QString value = stringValue(descriptor, "doctype");
    // The position in the array defines the number, so reordering the names changes the results.
    // "customdoc" sits at index 2 and gives 3; the comparison is case-sensitive.
    for (quint64 i = 0; i < std::size(names); ++i) {
        if (value == names[i])
            return i + 1;
    }
    return 0;
}

qint64 attrbute(const QVariantMap& descriptor) { return integerEntry(descriptor, "attr"); }

qint64 size(const QVariantMap& descriptor) { return integerEntry(descriptor, "size"); }

qint64 modifiedTime(const QVariantMap& descriptor) { return integerEntry(descriptor, "modified"); }

qint64 clientTime(const QVariantMap& descriptor) { return integerEntry(descriptor, "client_mtime"); }

} // namespace Descriptor
