#pragma once
// A small help control: a circle with a "?" that shows its help text in a popover beside it when
// clicked, and while the pointer rests on it when showOnHover is set. It sends no action. It is square:
// its side, the circle and the mark's font are fixed once, by the first geometry it is given (in a
// Designer layout that comes after the constructor) and kept however it is resized later.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class InfoPopover;

class InfoButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showOnHover READ showOnHover WRITE setShowOnHover)
    Q_PROPERTY(bool fillMode READ fillMode WRITE setFillMode)
    Q_PROPERTY(bool animatePopover READ animatePopover WRITE setAnimatePopover)
    Q_PROPERTY(QString content READ content WRITE setContent)
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor)
    Q_PROPERTY(bool mouseInside READ mouseInside WRITE setMouseInside)
public:
    explicit InfoButton(QWidget* parent = nullptr);
    InfoButton(const QRectF& frame, QWidget* parent = nullptr);
    ~InfoButton() override;

    bool showOnHover() const { return showOnHover_; }
    void setShowOnHover(bool value) { showOnHover_ = value; }
    bool fillMode() const { return fillMode_; }
    void setFillMode(bool value) { fillMode_ = value; }
    bool animatePopover() const { return animatePopover_; }
    void setAnimatePopover(bool value) { animatePopover_ = value; }
    QString content() const { return content_; }
    // Read once, when the popover is built.
    void setContent(const QString& value) { content_ = value; }
    QColor primaryColor() const { return primaryColor_; }
    void setPrimaryColor(const QColor& value) { primaryColor_ = value; }
    QColor secondaryColor() const { return secondaryColor_; }
    void setSecondaryColor(const QColor& value) { secondaryColor_ = value; }
    bool mouseInside() const { return mouseInside_; }
    // Every assignment redraws and, in hover mode, opens or closes the popover.
    void setMouseInside(bool inside);

    std::optional<double> mainSize() const { return mainSize_; }
    QRectF circleRect() const { return circle_; }
    QFont markFont() const { return markFont_; }
    InfoPopover* popover() const { return popover_; }
    bool isPopoverShown() const;

    // The colours of the current state: the circle's and the mark's.
    QColor stateColor() const;
    QColor markColor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fixSize(const QRect& frame);
    void buildPopover(bool transient);

    std::optional<double> mainSize_;
    bool showOnHover_ = false;
    bool fillMode_ = true;
    bool animatePopover_ = false;
    QString content_;
    QColor primaryColor_;
    QColor secondaryColor_ = Qt::white;
    bool mouseInside_ = false;
    QFont markFont_;
    QRectF circle_;
    QPointer<InfoPopover> popover_;
    bool sizing_ = false;
};
