#pragma once
// A text field with a floating placeholder: a rounded white field whose placeholder rests inside it
// while it is empty and unfocused and springs 25 points up, above the field, when it has the focus or
// holds text, and a coloured bar along its left edge that springs open to 10 points while it has the
// focus. The focus is polled every 0.1 s: the field counts as focused while it is its window's focus
// widget, also while that window is inactive. Bar and placeholder are drawn by an overlay child above
// the field that takes no mouse events.
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class SpringAnimator;

class CBTextFieldView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool secure READ secure WRITE setSecure)
    Q_PROPERTY(QString placeholderString READ placeholderString WRITE setPlaceholderString)
    Q_PROPERTY(QString stringValue READ stringValue WRITE setStringValue)
public:
    explicit CBTextFieldView(QWidget* parent = nullptr);
    CBTextFieldView(const QRect& frame, bool secure, QWidget* parent = nullptr);
    ~CBTextFieldView() override;

    QLineEdit* textField() const { return textField_; }
    bool secure() const { return secure_; }
    // Builds the field anew (password echo when secure), keeping its text.
    void setSecure(bool secure);
    QColor selectedColor() const { return selectedColor_; }
    void setSelectedColor(const QColor& colour) { selectedColor_ = colour; }
    QString placeholderString() const { return placeholderString_; }
    // The first non-empty placeholder is the one shown; later ones are only stored.
    void setPlaceholderString(const QString& placeholder);
    QString stringValue() const;
    // Sets the text and moves the placeholder to its place for it.
    void setStringValue(const QString& text);

    void selectedTextField();
    void deselectedTextField();

    // Where the placeholder and the bar are now, and where they are going.
    double placeholderTranslation() const { return translation_; }
    double selectedColorWidth() const { return barWidth_; }
    double placeholderTranslationTarget() const;
    double selectedColorWidthTarget() const;
    // The placeholder shown, empty while there is none.
    QString shownPlaceholder() const { return shownPlaceholder_; }
    QRect placeholderFrame() const;
    QRect barRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    void setUp();
    void initializeTextField();
    void layOut();
    void checkFocusChange();
    bool hasFocus() const;
    void updatePlaceholderFrame();
    void updateSelectedColorFrame();

    bool secure_ = false;
    bool selected_ = false;
    QColor selectedColor_;
    QString placeholderString_;
    QString shownPlaceholder_;
    double translation_ = 0;
    double barWidth_ = 0;
    QPointer<QLineEdit> textField_;
    Overlay* overlay_ = nullptr;
    SpringAnimator* animator_ = nullptr;
    QTimer focusPoll_;
};
