// The pure checks of the server-settings window: the form check that enables Confirm, and the address
// check that Confirm runs before anything is sent.
#include "app/ServerSettingWindowController.h"

#include <QStringList>
#include <limits>

namespace {

constexpr qsizetype kShortestAddress = 3;
constexpr qsizetype kLongestAddress = 100;
const QString kDomainError = QStringLiteral("InputDomainError");
const QString kIPError = QStringLiteral("InputIPError");

bool isLetterOrMark(char32_t c)
{
    // Marks count as well, so "e" followed by a combining accent passes like the single letter.
    return QChar::isLetter(c) || QChar::isMark(c);
}

// An IPv4 part: decimal digits only (already checked), at least one, value 0 to 255.
bool isAddressPart(const QString& part)
{
    if (part.isEmpty())
        return false;
    qint64 value = 0;
    for (char32_t c : part.toUcs4()) {
        value = value * 10 + QChar::digitValue(c);
        // Stopping here keeps a long part from overflowing. "256" fails at its last digit, 25 * 10
        // + 6, while "007" passes as 7.
        if (value > 255)
            return false;
    }
    return true;
}

} // namespace

// Reads a leading number and ignores what follows: " 12ab" gives 12, "-5" gives -5, and "abc" or
// an empty text gives 0.
qint64 ServerSettingWindowController::integerValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    qint64 value = 0;
    constexpr qint64 limit = std::numeric_limits<int>::max();
    // Clamping at each digit keeps the next multiplication within 64 bits; "99999999999" ends at
    // 2147483647.
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i)
        value = qMin(limit, value * 10 + (text.at(i).unicode() - u'0'));
    return negative ? -value : value;
}

bool ServerSettingWindowController::validateInputs(const QString& address, const QString& authPort, const QString& filePort)
{
    // Both length limits are included. A port field that is empty, "abc" or "0" reads as 0 and
    // keeps Confirm disabled.
    return address.size() >= kShortestAddress && address.size() <= kLongestAddress && integerValue(authPort) != 0
           && integerValue(filePort) != 0;
}

bool ServerSettingWindowController::isHostName(const QString& address)
{
    const QList<uint> characters = address.toUcs4();
    return std::any_of(characters.begin(), characters.end(), isLetterOrMark);
}

// Returns an empty text for a legal address, otherwise the key of the error. "my_host" gives
// "InputDomainError" because of the underscore.
QString ServerSettingWindowController::checkLegalServerAddress(const QString& address)
{
    const QList<uint> characters = address.toUcs4();
    if (isHostName(address)) {
        for (char32_t c : characters) {
            if (!(isLetterOrMark(c) || QChar::isNumber(c) || c == U'-' || c == U'.'))
                return kDomainError;
        }
        return {};
    }
    // Runs before the split because isAddressPart relies on seeing digits only.
    for (char32_t c : characters) {
        if (!(QChar::category(c) == QChar::Number_DecimalDigit || c == U'.'))
            return kIPError;
    }
    const QStringList parts = address.split(u'.');
    // "1.2.3" has three parts and "1..2.3" has an empty one, so both fail, as does an empty
    // address.
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), isAddressPart))
        return kIPError;
    return {};
}
