/*
 * Supplies the controls with colours, fonts, pictures, texts and flipped rectangles through
 * stateless functions. The sized image lookup tries the client's own drawings first and then
 * builds on the plain lookup by name, which yields a null pixmap when nothing fits.
 */
#include "controls/ControlsLook.h"

#include "platform/Paths.h"
#include "session/Localization.h"
#include "session/ui/ClientPictures.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace ControlsLook {

QColor deviceCmyk(double cyan, double magenta, double yellow, double black)
{
    return QColor::fromCmykF(float(cyan), float(magenta), float(yellow), float(black), 1.0f);
}

QColor accentRed()
{
    // Works out to red (1 - 0) * (1 - 0.1569) = 0.8431, about 215 of 255, with green and blue at
    // 0.
    return deviceCmyk(0, 1, 1, 0.1569);
}

QColor lightGray()
{
    return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f);
}

QColor calibratedWhite(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QFont systemFont(double pointSize, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Points are logical pixels here, so the size is set in pixels and stays the same on every screen.
    font.setPixelSize(qRound(pointSize));
    font.setBold(bold);
    return font;
}

QPixmap image(const QString& name)
{
    // A slash is refused so that a name cannot lead out of the images folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    QString path = Paths::resourcePath(QStringLiteral("images/") + name);
    if (!name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!QFile::exists(path))
        return {};
    return QPixmap(path);
}

QPixmap image(const QString& name, const QSize& points)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ClientPictures::has(name))
        return ClientPictures::draw(name, points, ratio);
    QPixmap source;
    // A name already ending in ".png" skips this step, because the marker would land after its
    // extension.
    if (ratio > 1 && !name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        source = image(name + QStringLiteral("@2x"));
    if (source.isNull())
        source = image(name);
    // An empty size means no scaling: the source comes back with its own pixels.
    if (source.isNull() || points.isEmpty())
        return source;
    // At ratio 2 a size of 20 x 10 points becomes 40 x 20 pixels; setting the ratio makes it still
    // draw as 20 x 10. The picture is stretched if its proportions differ.
    QPixmap sized = source.scaled((QSizeF(points) * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    sized.setDevicePixelRatio(ratio);
    return sized;
}

QString tableText(const QString& table, const QString& key)
{
    return Localization::text(table, key);
}

QRect fromBottomLeft(const QRect& rect, int viewHeight)
{
    // In a view 100 high, a rectangle at y 10 with height 20 gets the top edge 100 - 10 - 20 = 70.
    return QRect(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace ControlsLook
