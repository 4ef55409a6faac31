#pragma once
// A title with its look: the text, its font, its colour and its alignment, drawn as one piece.
#include <QColor>
#include <QFont>
#include <QString>

struct DVAttributedTitle {
    QString text;
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
};
