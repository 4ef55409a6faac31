#include "controls/InfoPopover.h"

#include "controls/ScreenPlacement.h"

#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int kMargin = 20;
// A longer text wraps at this width instead of running off the screen in one line.
constexpr int kTextWidth = 320;

} // namespace

InfoPopover::InfoPopover(const QString& content, bool animates, Kind kind, QWidget* opener)
    : QWidget(nullptr, kind == Kind::Transient ? Qt::Popup | Qt::FramelessWindowHint
                                               : Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
    , text_(new QLabel(content, this))
    , animates_(animates)
    , opener_(opener)
{
    if (kind == Kind::Hover)
        setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    text_->setTextFormat(Qt::PlainText);
    text_->adjustSize();
    if (text_->width() > kTextWidth) {
        text_->setWordWrap(true);
        text_->setFixedWidth(kTextWidth);
        text_->setFixedHeight(text_->heightForWidth(kTextWidth));
    }
    text_->move(kMargin, kMargin);
    setFixedSize(text_->width() + 2 * kMargin, text_->height() + 2 * kMargin);
}

void InfoPopover::showBeside(QWidget* widget)
{
    const QRect frame(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    move(ScreenPlacement::besideOrigin(frame, size(), ScreenPlacement::availableAreaAt(frame.center())));
    show();
}

void InfoPopover::mousePressEvent(QMouseEvent* event)
{
    // A press on the opener that closes the popover is not handed on, or it would open it again.
    const bool onOpener = opener_ && QRect(opener_->mapToGlobal(QPoint(0, 0)), opener_->size()).contains(event->globalPosition().toPoint());
    // Set before the base handler, which closes a popup on an outside press, and renewed on each
    // press so that presses elsewhere are still replayed.
    setAttribute(Qt::WA_NoMouseReplay, onOpener);
    QWidget::mousePressEvent(event);
}

void InfoPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit closed();
}
