/*
 * Refuses edits that lengthen a field into something other than a port number. QLineEdit calls
 * validate before taking an edit; it compares the proposal with textBefore_, which the textChanged
 * connection renews after each change.
 */
#include "controls/InputDetectFormatter.h"

#include <QLocale>

namespace {

constexpr double kHighestPort = 65535;

qsizetype commonPrefixLength(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

} // namespace

InputDetectFormatter::InputDetectFormatter(QLineEdit* field)
    : QValidator(field)
    , textBefore_(field->text())
{
    field->setValidator(this);
    // Every change the field takes, typed or set, is the text the next edit starts from.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { textBefore_ = text; });
}

bool InputDetectFormatter::isPartialStringValid(const QString& proposed, int proposedCursor, const QString& original)
{
    // Deletions and same-length replacements pass unchecked, so the field can be emptied.
    if (proposed.size() <= original.size())
        return true;
    const qsizetype end = std::clamp<qsizetype>(proposedCursor, 0, proposed.size());
    // From "80" to "8080" with the cursor at 4, the prefix is 2 and the characters at 2 and 3 are
    // checked.
    const qsizetype start = std::min(commonPrefixLength(original, proposed), end);
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = proposed.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(proposed, &ok);
    // Typing 6 after "6553" gives 65536 and is refused; 5 passes.
    return ok && std::floor(value) <= kHighestPort;
}

QValidator::State InputDetectFormatter::validate(QString& input, int& pos) const
{
    return isPartialStringValid(input, pos, textBefore_) ? Acceptable : Invalid;
}
