#pragma once
// A field of the server settings (address, authentication port, file port): its focus notifications
// carry its tag as decimal text, and it gives the border colours its window paints around it.
#include "controls/DVFocusNotifyingTextField.h"

#include <QColor>

class DVServerSettingTextField : public DVFocusNotifyingTextField {
    Q_OBJECT
    Q_PROPERTY(qlonglong tag READ tag WRITE setTag)
public:
    explicit DVServerSettingTextField(QWidget* parent = nullptr);

    // Names the field for its window: 1 the address, 2 the authentication port, 3 the file port.
    qlonglong tag() const { return tag_; }
    void setTag(qlonglong tag) { tag_ = tag; }
    QColor color_Active() const { return colorActive_; }
    QColor color_Deactive() const { return colorDeactive_; }

protected:
    void postActive() override;
    void postDeactive() override;

private:
    qlonglong tag_ = 0;
    QColor colorActive_;
    QColor colorDeactive_;
};
