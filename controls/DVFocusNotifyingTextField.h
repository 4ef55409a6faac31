#pragma once
// The common part of the text fields that tell their window about focus: "Active" each time the field
// gains the focus, "Deactive" each time it loses it, on the default notification centre. A focus change
// that only comes from the window being deactivated and activated again, or from a popup opening or
// closing, posts nothing: the field stays the window's focus widget then. The focus a window gives its
// field when it first becomes active does count.
#include <QLineEdit>
#include <QVariantMap>

class DVFocusNotifyingTextField : public QLineEdit {
    Q_OBJECT
protected:
    explicit DVFocusNotifyingTextField(QWidget* parent);

    virtual void postActive() = 0;
    virtual void postDeactive() = 0;

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    static void post(const QString& name, const QVariantMap& userInfo = {});

private:
    // Whether the last notification was "Active": the field holds its window's focus.
    bool holdsWindowFocus_ = false;
};
