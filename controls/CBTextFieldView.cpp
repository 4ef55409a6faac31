/*
 * Shows a one-line text field with a placeholder that moves up into a strip above it and a bar
 * that opens at its left edge while it has focus. A timer compares the window's focus widget with
 * selected_; on a change new targets are chosen, and the animator's callbacks write translation_
 * and barWidth_ and repaint the Overlay, which draws both. The inner QLineEdit can be replaced
 * during the view's life, so its pointer should not be kept elsewhere.
 */
#include "controls/CBTextFieldView.h"

#include "controls/ControlsLook.h"
#include "controls/SpringAnimator.h"

#include <QPainter>

namespace {

// The strip above the field where the raised placeholder shows.
constexpr int kTopStrip = 20;
// The resting placeholder frame starts 8 below the field's top, at y 28; raised by 25 it starts at
// y 3, inside the strip.
constexpr double kRaised = 25;
constexpr double kOpenBar = 10;
constexpr double kBounciness = 12;
constexpr double kSpeed = 12;
// A focus change can show up to about this much later, as it is found by polling.
constexpr int kFocusPollMs = 100;
const QString kTranslationKey = QStringLiteral("translation");
const QString kWidthKey = QStringLiteral("width");

} // namespace

// Draws the bar and the placeholder above the field.
class CBTextFieldView::Overlay : public QWidget {
public:
    explicit Overlay(CBTextFieldView* owner)
        : QWidget(owner)
        , owner_(owner)
    {
        // The overlay covers the whole view, so without this it would take the clicks meant for
        // the field.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(owner_->barRect(), owner_->selectedColor());
        if (owner_->shownPlaceholder().isEmpty())
            return;
        painter.setFont(ControlsLook::systemFont(12));
        painter.setPen(owner_->palette().color(QPalette::Active, QPalette::Highlight));
        // The translation counts upward while y grows downward, hence the minus sign.
        painter.drawText(owner_->placeholderFrame().translated(0, -qRound(owner_->placeholderTranslation())),
                         Qt::AlignLeft | Qt::AlignVCenter, owner_->shownPlaceholder());
    }

private:
    CBTextFieldView* owner_;
};

CBTextFieldView::CBTextFieldView(QWidget* parent)
    : CBTextFieldView(QRect(), false, parent)
{
}

CBTextFieldView::CBTextFieldView(const QRect& frame, bool secure, QWidget* parent)
    : QWidget(parent)
    , secure_(secure)
{
    // The empty rectangle passed by the other constructor is not valid and leaves the geometry as
    // it is.
    if (frame.isValid())
        setGeometry(frame);
    setUp();
}

CBTextFieldView::~CBTextFieldView() = default;

// The order matters: the animator must exist before the first selected or deselected call, and the
// field before the overlay that is stacked on top of it.
void CBTextFieldView::setUp()
{
    setFocusPolicy(Qt::NoFocus);
    animator_ = new SpringAnimator(this);
    initializeTextField();
    selectedColor_ = palette().color(QPalette::Active, QPalette::Highlight);
    overlay_ = new Overlay(this);
    layOut();
    // Either branch sets selected_ to match the real focus, so the first poll has nothing to
    // correct.
    if (hasFocus())
        selectedTextField();
    else
        deselectedTextField();
    focusPoll_.setInterval(kFocusPollMs);
    connect(&focusPoll_, &QTimer::timeout, this, &CBTextFieldView::checkFocusChange);
    focusPoll_.start();
}

void CBTextFieldView::initializeTextField()
{
    const QString text = textField_ ? textField_->text() : QString();
    QPointer<QLineEdit> previous = textField_;
    auto* field = new QLineEdit(this);
    field->setEchoMode(secure_ ? QLineEdit::Password : QLineEdit::Normal);
    field->setText(text);
    field->setFrame(false);
    // The inset of the text: 10 points on each side, 5 above and below.
    field->setTextMargins(10, 5, 10, 5);
    field->setFont(ControlsLook::systemFont(12));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: rgb(94, 94, 94); border-radius: 5px;"
                                        " border: 1px solid rgba(179, 179, 179, 0.7); }"));
    textField_ = field;
    field->show();
    // A new child widget is stacked above its siblings, so the overlay has to be raised again or
    // the new field would hide it.
    if (overlay_)
        overlay_->raise();
    // Deleted only after textField_ points to the new field. On the first call this is null, which
    // delete ignores.
    delete previous.data();
    layOut();
}

// Builds a new field even when the value is unchanged. The text is carried over, but connections,
// cursor position and undo history go with the old field.
void CBTextFieldView::setSecure(bool secure)
{
    secure_ = secure;
    initializeTextField();
}

void CBTextFieldView::layOut()
{
    // A view lower than the strip gets a field of height 0, not a negative one.
    if (textField_)
        textField_->setGeometry(0, kTopStrip, width(), std::max(0, height() - kTopStrip));
    if (overlay_) {
        overlay_->setGeometry(rect());
        overlay_->raise();
        overlay_->update();
    }
}

void CBTextFieldView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// In a view of 200 by 60 the field is 200 by 40 at y 20, so this gives 180 by 24 at x 10, y 28.
// The 10 at the sides equals the field's text margin.
QRect CBTextFieldView::placeholderFrame() const
{
    const QRect field = textField_ ? textField_->geometry() : QRect();
    return field.adjusted(10, 8, -10, -8);
}

QRect CBTextFieldView::barRect() const
{
    // The bar keeps its place on the field's left edge and widens to both sides of it.
    const QRect field = textField_ ? textField_->geometry() : QRect();
    // Fully open, with the field at x 0, the bar starts at x -5 and is 10 wide.
    const int w = qRound(barWidth_);
    return QRect(field.x() - w / 2, field.y(), w, field.height());
}

void CBTextFieldView::setPlaceholderString(const QString& placeholder)
{
    placeholderString_ = placeholder;
    if (shownPlaceholder_.isEmpty() && !placeholder.isEmpty()) {
        shownPlaceholder_ = placeholder;
        overlay_->update();
    }
}

QString CBTextFieldView::stringValue() const
{
    return textField_ ? textField_->text() : QString();
}

void CBTextFieldView::setStringValue(const QString& text)
{
    if (textField_)
        textField_->setText(text);
    // Text set by code can arrive without focus, so the placeholder has to be moved here; text
    // typed by the user finds it already raised.
    updatePlaceholderFrame();
}

bool CBTextFieldView::hasFocus() const
{
    // The window's focus widget stays the field while the window is inactive.
    return textField_ && window()->focusWidget() == textField_;
}

void CBTextFieldView::checkFocusChange()
{
    const bool focused = hasFocus();
    // Acting only on a change keeps the poll from starting the animations again at each tick.
    if (focused == selected_)
        return;
    if (focused)
        selectedTextField();
    else
        deselectedTextField();
}

void CBTextFieldView::selectedTextField()
{
    selected_ = true;
    updatePlaceholderFrame();
    updateSelectedColorFrame();
}

void CBTextFieldView::deselectedTextField()
{
    selected_ = false;
    updatePlaceholderFrame();
    updateSelectedColorFrame();
}

double CBTextFieldView::placeholderTranslationTarget() const
{
    return animator_->target(kTranslationKey, translation_);
}

double CBTextFieldView::selectedColorWidthTarget() const
{
    return animator_->target(kWidthKey, barWidth_);
}

void CBTextFieldView::updatePlaceholderFrame()
{
    if (shownPlaceholder_.isEmpty())
        return;
    // The placeholder comes down only when the field is both empty and without focus, as it would
    // otherwise lie over the text.
    const double target = (!stringValue().isEmpty() || selected_) ? kRaised : 0.0;
    animator_->animate(kTranslationKey, translation_, target, kBounciness, kSpeed, [this](double value) {
        translation_ = value;
        overlay_->update();
    });
}

void CBTextFieldView::updateSelectedColorFrame()
{
    const double target = selected_ ? kOpenBar : 0.0;
    animator_->animate(kWidthKey, barWidth_, target, kBounciness, kSpeed, [this](double value) {
        // A bouncy spring can swing past 0 while the bar closes, and a width must not become
        // negative. The placeholder's translation needs no such limit.
        barWidth_ = std::max(0.0, value);
        overlay_->update();
    });
}
