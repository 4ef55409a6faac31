#pragma once
// The terms-of-use check box: every change of its state, by mouse or key, posts
// "NotificationAlreadyReadUserProcotol" when it is now ticked and "NotificationNotReadUserProcotol"
// otherwise, so the terms window always follows the box. A press alone changes nothing.
#include <QCheckBox>

class DVReadProcotolButton : public QCheckBox {
    Q_OBJECT
public:
    explicit DVReadProcotolButton(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void postState(int state);
};
