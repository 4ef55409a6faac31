/*
 * Paints a fixed set of named pictures from shapes placed as fractions of the target's size, so
 * one set of numbers serves every scale. draw() is the way in: it refuses names that has() does
 * not know, prepares a transparent pixmap and passes a painter working in points to the matching
 * paint function. applicationIcon() collects several sizes from draw(). Paint functions may leave
 * pen, brush or clip changed, since each draw() opens a fresh painter.
 */
#include "session/ui/ClientPictures.h"

#include <QIcon>

#include <QPainter>
#include <QPainterPath>

namespace ClientPictures {
namespace {

const QString kIcon = QStringLiteral("Dorvane");
const QString kLogo = QStringLiteral("DVLogo");
const QString kUser = QStringLiteral("User");
const QString kPasswords = QStringLiteral("Passwords");
const QString kSettingUser = QStringLiteral("SettingUser");

// The windows' accent red, CMYK (0, 1, 1, 0.1569).
QColor accentRed()
{
    // Black at 0.1569 leaves 0.8431 of full red, and 0.8431 * 255 is about 215: RGB (215, 0, 0).
    return QColor::fromCmykF(0, 1, 1, 0.1569f);
}

// The gray of the field icons: the unfocused border's colour, opaque.
QColor fieldGray()
{
    return QColor(107, 107, 107);
}

// The icon in a square of side s at the painter's origin: a red rounded tile with a white folder and a
// document standing in it.
void paintIcon(QPainter& painter, qreal s)
{
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    painter.fillPath(tile, accentRed());
    QPainterPath folder;
    folder.moveTo(s * 0.18, s * 0.34);
    folder.lineTo(s * 0.40, s * 0.34);
    folder.lineTo(s * 0.46, s * 0.40);
    folder.lineTo(s * 0.82, s * 0.40);
    folder.lineTo(s * 0.82, s * 0.78);
    folder.lineTo(s * 0.18, s * 0.78);
    folder.closeSubpath();
    painter.fillPath(folder, Qt::white);
    QPainterPath page;
    page.addRect(QRectF(s * 0.32, s * 0.20, s * 0.36, s * 0.44));
    // Alpha 210 of 255 lets the red tile tint the page's upper part; over the folder it stays
    // white.
    painter.fillPath(page, QColor(255, 255, 255, 210));
    painter.setPen(QPen(accentRed(), s * 0.035));
    for (int line = 0; line < 3; ++line) {
        const qreal y = s * (0.30 + 0.08 * line);
        painter.drawLine(QPointF(s * 0.38, y), QPointF(s * 0.62, y));
    }
}

// Draws in the largest square at the top left, so a non-square size is not centred. The shoulders
// peak at 2 * (0.125 + 0.375 * 0.55) = 0.6625 of s, below the head's end at 0.44.
void paintUser(QPainter& painter, const QSizeF& size)
{
    const qreal s = std::min(size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fieldGray());
    painter.drawEllipse(QRectF(s * 0.28, 0, s * 0.44, s * 0.44));
    QPainterPath body;
    body.moveTo(0, s);
    body.cubicTo(0, s * 0.55, s, s * 0.55, s, s);
    body.closeSubpath();
    painter.drawPath(body);
}

void paintPasswords(QPainter& painter, const QSizeF& size)
{
    const qreal s = std::min(size.width(), size.height());
    painter.setPen(QPen(fieldGray(), s * 0.13));
    painter.setBrush(Qt::NoBrush);
    // QPainter counts in sixteenths of a degree, so this is the upper half turn. It ends at the
    // rectangle's middle, 0.06 + 0.6 / 2 = 0.36, where the legs start; they run to 0.46, just past
    // the body's top at 0.45.
    painter.drawArc(QRectF(s * 0.25, s * 0.06, s * 0.5, s * 0.6), 0, 180 * 16);
    painter.drawLine(QPointF(s * 0.25, s * 0.36), QPointF(s * 0.25, s * 0.46));
    painter.drawLine(QPointF(s * 0.75, s * 0.36), QPointF(s * 0.75, s * 0.46));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fieldGray());
    painter.drawRoundedRect(QRectF(s * 0.1, s * 0.45, s * 0.8, s * 0.55), s * 0.1, s * 0.1);
}

// The settings window's account picture: the user's figure in white on a round tile of the accent red.
void paintSettingUser(QPainter& painter, const QSizeF& size)
{
    const qreal s = std::min(size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentRed());
    painter.drawEllipse(QRectF(0, 0, s, s));
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, s, s));
    // The body's lower corners lie outside the circle; the clip cuts them to the tile.
    painter.setClipPath(clip);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(s * 0.34, s * 0.2, s * 0.32, s * 0.32));
    QPainterPath body;
    body.moveTo(s * 0.16, s);
    body.cubicTo(s * 0.16, s * 0.52, s * 0.84, s * 0.52, s * 0.84, s);
    body.closeSubpath();
    painter.drawPath(body);
}

// The icon at the left, the product's name beside it, both centred on the height.
void paintLogo(QPainter& painter, const QSizeF& size)
{
    const qreal side = size.height() * 0.8;
    painter.save();
    painter.translate(0, (size.height() - side) / 2);
    paintIcon(painter, side);
    painter.restore();
    QFont font;
    font.setBold(true);
    font.setPixelSize(qRound(size.height() * 0.5));
    painter.setFont(font);
    painter.setPen(QColor(51, 51, 51));
    // At 200 by 40 points the icon is 32 wide, the text starts at 32 + 8 = 40 and has 160 left.
    // The restore above undid the icon's shift, so the rectangle spans the full height.
    const QRectF text(side + size.height() * 0.2, 0, size.width() - side - size.height() * 0.2, size.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Dorvane"));
}

} // namespace

bool has(const QString& name)
{
    return name == kIcon || name == kLogo || name == kUser || name == kPasswords || name == kSettingUser;
}

QPixmap draw(const QString& name, const QSize& points, qreal devicePixelRatio)
{
    if (!has(name) || points.isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QPixmap pixmap((QSizeF(points) * ratio).toSize());
    // Must precede the painter: its coordinates are then points, and a 16-point picture at ratio
    // 1.5 fills its 24 pixels.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF size(points);
    if (name == kIcon) {
        const qreal side = std::min(size.width(), size.height());
        painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
        paintIcon(painter, side);
    } else if (name == kLogo) {
        paintLogo(painter, size);
    } else if (name == kUser) {
        paintUser(painter, size);
    } else if (name == kSettingUser) {
        paintSettingUser(painter, size);
    } else {
        // Only kPasswords is left here; a name added to has() without its own branch would be
        // drawn as this one.
        paintPasswords(painter, size);
    }
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(draw(kIcon, QSize(side, side), 1.0));
    return icon;
}

} // namespace ClientPictures
