#pragma once
// What the control tests share: the Fusion style and English texts for every test, and pixel samples of
// a widget as it paints itself.
#include "session/Localization.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStyleFactory>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class ControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void SetUp() override { Localization::setLanguage(Localization::Language::English); }
    void TearDown() override { Localization::setLanguage(std::nullopt); }

    // The widget's own painting, one pixel a point.
    static QImage picture(QWidget& widget)
    {
        QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        image.setDevicePixelRatio(1);
        return image;
    }
    static QColor pixel(QWidget& widget, int x, int y) { return picture(widget).pixelColor(x, y); }
};

// Whether the CMYK components of the two colours agree to a small tolerance.
inline bool sameCmyk(const QColor& a, const QColor& b)
{
    const QColor x = a.toCmyk(), y = b.toCmyk();
    auto near = [](float p, float q) { return std::abs(p - q) < 0.002f; };
    return near(x.cyanF(), y.cyanF()) && near(x.magentaF(), y.magentaF()) && near(x.yellowF(), y.yellowF())
        && near(x.blackF(), y.blackF());
}
