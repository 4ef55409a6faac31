/*
 * Sets up a frameless notice once, during construction: colours, picture, text, then size and
 * position. The order matters, because the text decides the width, the width decides the centred
 * position, and the final narrowing must not move the window again.
 */
#include "service_windows/DVSuccessClearCacheWindowController.h"
#include "ui_DVSuccessClearCacheWindowController.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/Localization.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

namespace {

const QString kTable = QStringLiteral("DVAlertClearCacheRemind");
const QString kImage = QStringLiteral("images/clearCachefinished.png");
constexpr int kImageSide = 36;
constexpr int kFontPixelSize = 16;
// The Chinese texts take less room than the interface file gives the text.
constexpr int kChineseNarrowing = 55;

} // namespace

DVSuccessClearCacheWindowController::DVSuccessClearCacheWindowController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DVSuccessClearCacheWindowController>())
{
    ui_->setupUi(this);
    imageSuccess_ = ui_->imageSuccess;
    txtSuccessClearCache_ = ui_->txtSuccessClearCache;
    windowDidLoad();
}

// Defined here and not in the header because destroying the unique_ptr needs the complete Ui
// class, which only this file includes.
DVSuccessClearCacheWindowController::~DVSuccessClearCacheWindowController() = default;

void DVSuccessClearCacheWindowController::windowDidLoad()
{
    initialSuccessClearCacheWindow();
}

void DVSuccessClearCacheWindowController::initialSuccessClearCacheWindow()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString());
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setAutoFillBackground(true);

    if (imageSuccess_) {
        const QPixmap picture(Paths::resourcePath(kImage));
        if (picture.isNull()) {
            Log::write(QStringLiteral("WARRING: the picture %1 is missing").arg(kImage));
        } else {
            // The picture is scaled to device pixels and then tagged with the ratio, so it stays
            // sharp: at a ratio of 2 it is scaled to fit 72 by 72 pixels and drawn within 36 by
            // 36.
            const qreal ratio = devicePixelRatioF();
            QPixmap sized = picture.scaled(QSize(kImageSide, kImageSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            sized.setDevicePixelRatio(ratio);
            imageSuccess_->setPixmap(sized);
        }
        imageSuccess_->resize(kImageSide, kImageSide);
    }

    const QString text = Localization::text(kTable, QStringLiteral("缓存已清除完成"));
    if (txtSuccessClearCache_) {
        QFont font = QApplication::font();
        font.setPixelSize(kFontPixelSize);
        txtSuccessClearCache_->setFont(font);
        txtSuccessClearCache_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        txtSuccessClearCache_->setText(text);
        // A longer text (English) widens the label and the window rather than being cut.
        const int missing = txtSuccessClearCache_->sizeHint().width() - txtSuccessClearCache_->width();
        // Label and window grow by the same amount, which keeps the margin on the right. A label
        // 100 wide whose text needs 130 adds 30 to both; a text that fits changes nothing.
        if (missing > 0) {
            txtSuccessClearCache_->resize(txtSuccessClearCache_->width() + missing, txtSuccessClearCache_->height());
            resize(width() + missing, height());
        }
    }

    // Centred at its width for the text; the Chinese narrowing below keeps the origin.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The test looks at the localized result, not at a language setting, so it has to match the
    // simplified and traditional texts of the table exactly. If either wording changes there, the
    // narrowing stops applying.
    if (text == QStringLiteral("缓存已清除完成") || text == QStringLiteral("快取已清除完成")) {
        resize(width() - kChineseNarrowing, height()); // the origin stays where it is
        update();
    }
}
