#pragma once
// The check of the port fields: an edit that makes the text shorter or keeps its length passes; a longer
// text passes only when every inserted character is a digit 0-9 and the whole text reads as a number of
// at most 65535. A refused edit leaves the field's text as it was, silently. The check keeps the field's
// text before the edit, which QValidator itself is not given.
#include <QLineEdit>
#include <QValidator>

class InputDetectFormatter : public QValidator {
    Q_OBJECT
public:
    // Installs itself as the field's validator.
    explicit InputDetectFormatter(QLineEdit* field);

    // Whether the proposed text may replace the original one; the inserted characters end at
    // proposedCursor.
    static bool isPartialStringValid(const QString& proposed, int proposedCursor, const QString& original);

    State validate(QString& input, int& pos) const override;

private:
    QString textBefore_;
};
