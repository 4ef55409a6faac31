#include "service_windows/TransferPictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

const QColor kRed = QColor::fromCmykF(0, 1, 1, 0.1569);
const QColor kGray(0x70, 0x70, 0x70);

// A sheet with a folded corner and a coloured band with the type's letters.
void documentSheet(QPainter& p, const QRectF& r, const QColor& band, const QString& letters)
{
    const qreal fold = r.width() * 0.28;
    QPainterPath sheet;
    sheet.moveTo(r.left() + r.width() * 0.12, r.top());
    sheet.lineTo(r.right() - r.width() * 0.12 - fold, r.top());
    sheet.lineTo(r.right() - r.width() * 0.12, r.top() + fold);
    sheet.lineTo(r.right() - r.width() * 0.12, r.bottom());
    sheet.lineTo(r.left() + r.width() * 0.12, r.bottom());
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), r.width() / 32));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    const QRectF strip(r.left() + r.width() * 0.04, r.top() + r.height() * 0.52, r.width() * 0.72, r.height() * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(strip, r.width() / 20, r.width() / 20);
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(1, int(strip.height() * 0.72)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(strip, Qt::AlignCenter, letters);
}

void folder(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xb3, 0x3a));
    p.drawRoundedRect(QRectF(r.left() + r.width() * 0.06, r.top() + r.height() * 0.18, r.width() * 0.4, r.height() * 0.2),
                      r.width() / 24, r.width() / 24);
    p.setBrush(QColor(0xf5, 0xc5, 0x4c));
    p.drawRoundedRect(QRectF(r.left() + r.width() * 0.06, r.top() + r.height() * 0.28, r.width() * 0.88, r.height() * 0.56),
                      r.width() / 16, r.width() / 16);
}

QPen strokePen(const QRectF& r, const QColor& color)
{
    return QPen(color, qMax(1.0, r.width() / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void arrowUp(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    const QPointF top(r.center().x(), r.top() + r.height() * 0.18);
    p.drawLine(top, QPointF(r.center().x(), r.bottom() - r.height() * 0.18));
    p.drawLine(top, QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.43));
    p.drawLine(top, QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.43));
}

void trash(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.28), QPointF(r.right() - r.width() * 0.2, r.top() + r.height() * 0.28));
    p.drawLine(QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.16), QPointF(r.right() - r.width() * 0.4, r.top() + r.height() * 0.16));
    p.drawRect(QRectF(r.left() + r.width() * 0.28, r.top() + r.height() * 0.28, r.width() * 0.44, r.height() * 0.56));
}

void cross(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    const qreal m = r.width() * 0.28;
    p.drawLine(r.topLeft() + QPointF(m, m), r.bottomRight() - QPointF(m, m));
    p.drawLine(QPointF(r.right() - m, r.top() + m), QPointF(r.left() + m, r.bottom() - m));
}

void pauseBars(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.25, r.width() * 0.13, r.height() * 0.5));
    p.drawRect(QRectF(r.right() - r.width() * 0.43, r.top() + r.height() * 0.25, r.width() * 0.13, r.height() * 0.5));
}

void playTriangle(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.34, r.top() + r.height() * 0.24);
    path.lineTo(r.right() - r.width() * 0.26, r.center().y());
    path.lineTo(r.left() + r.width() * 0.34, r.bottom() - r.height() * 0.24);
    path.closeSubpath();
    p.drawPath(path);
}

void magnifier(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    p.setBrush(Qt::NoBrush);
    const QRectF lens(r.left() + r.width() * 0.2, r.top() + r.height() * 0.2, r.width() * 0.42, r.height() * 0.42);
    p.drawEllipse(lens);
    p.drawLine(lens.center() + QPointF(lens.width() * 0.36, lens.height() * 0.36), r.bottomRight() - QPointF(r.width() * 0.2, r.height() * 0.2));
}

void circularArrow(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
    p.drawArc(ring, 60 * 16, 290 * 16);
    const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.top() + ring.height() * 0.07);
    p.drawLine(tip, tip + QPointF(-r.width() * 0.16, -r.height() * 0.06));
    p.drawLine(tip, tip + QPointF(-r.width() * 0.04, r.height() * 0.16));
}

void renameMark(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(strokePen(r, color));
    p.drawLine(QPointF(r.left() + r.width() * 0.22, r.bottom() - r.height() * 0.22), QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.25));
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.16), QPointF(r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.16));
}

void lightning(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.58, r.top() + r.height() * 0.12);
    path.lineTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.12);
    path.lineTo(r.right() - r.width() * 0.28, r.top() + r.height() * 0.45);
    path.lineTo(r.left() + r.width() * 0.52, r.top() + r.height() * 0.45);
    path.closeSubpath();
    p.drawPath(path);
}

using Drawing = std::function<void(QPainter&, const QRectF&)>;

const QHash<QString, Drawing>& drawings()
{
    static const QHash<QString, Drawing> all{
        {QStringLiteral("folder_normal"), folder},
        {QStringLiteral("file_doc"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x2b, 0x6c, 0xd6), QStringLiteral("W")); }},
        {QStringLiteral("file_xls"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x1f, 0x8f, 0x4e), QStringLiteral("X")); }},
        {QStringLiteral("file_ppt"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0xd2, 0x5a, 0x1e), QStringLiteral("P")); }},
        {QStringLiteral("file_pdf"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0xc8, 0x1e, 0x1e), QStringLiteral("PDF")); }},
        {QStringLiteral("file_txt"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x60, 0x60, 0x60), QStringLiteral("TXT")); }},
        {QStringLiteral("file_img"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x8a, 0x4b, 0xc9), QStringLiteral("IMG")); }},
        {QStringLiteral("file_media"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x0d, 0x96, 0x9e), QStringLiteral("AV")); }},
        {QStringLiteral("file_zip"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x8d, 0x6e, 0x3f), QStringLiteral("ZIP")); }},
        {QStringLiteral("file_other"), [](QPainter& p, const QRectF& r) { documentSheet(p, r, QColor(0x9a, 0x9a, 0x9a), QStringLiteral("...")); }},
        {QStringLiteral("icon_upload"), [](QPainter& p, const QRectF& r) { arrowUp(p, r, kGray); }},
        {QStringLiteral("icon_delete"), [](QPainter& p, const QRectF& r) { trash(p, r, kGray); }},
        {QStringLiteral("icon_rename"), [](QPainter& p, const QRectF& r) { renameMark(p, r, kGray); }},
        {QStringLiteral("icon_dupload"), [](QPainter& p, const QRectF& r) { lightning(p, r, kGray); }},
        {QStringLiteral("icon_start"), [](QPainter& p, const QRectF& r) { pauseBars(p, r, kGray); }},
        {QStringLiteral("icom_pause"), [](QPainter& p, const QRectF& r) { playTriangle(p, r, kRed); }},
        {QStringLiteral("btn_cancel"), [](QPainter& p, const QRectF& r) { cross(p, r, kGray); }},
        {QStringLiteral("btn_reveal"), [](QPainter& p, const QRectF& r) { magnifier(p, r, kGray); }},
        {QStringLiteral("btn_open"), [](QPainter& p, const QRectF& r) { magnifier(p, r, kGray); }},
        {QStringLiteral("btn_clear"), [](QPainter& p, const QRectF& r) { trash(p, r, kGray); }},
        {QStringLiteral("btn_reupload"), [](QPainter& p, const QRectF& r) { circularArrow(p, r, kGray); }},
    };
    return all;
}

} // namespace

namespace TransferPictures {

bool has(const QString& name) { return drawings().contains(name); }

QPixmap draw(const QString& name, const QSize& points, qreal devicePixelRatio)
{
    const auto drawing = drawings().constFind(name);
    if (drawing == drawings().constEnd() || points.isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Every row draws the same few pictures: each is drawn once per size and ratio.
    static QHash<QString, QPixmap> drawn;
    const QString key = QStringLiteral("%1/%2x%3@%4").arg(name).arg(points.width()).arg(points.height()).arg(ratio);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    QPixmap picture(points * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    (*drawing)(painter, QRectF(QPointF(0, 0), QSizeF(points)));
    painter.end();
    drawn.insert(key, picture);
    return picture;
}

} // namespace TransferPictures
