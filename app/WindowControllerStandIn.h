#pragma once
// The common part of the window controllers whose windows are not built yet: every request the
// application delegate makes is logged as "NOTE: <controller> is not available yet: <request>", so a run
// shows which window it would have opened. window() is a blank window of the controller's name, made on
// first use and never shown by the controller itself: the window flip needs one to turn from and to.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class WindowControllerStandIn : public QObject {
    Q_OBJECT
public:
    ~WindowControllerStandIn() override;

    QString controllerName() const { return name_; }
    QWidget* window();
    void showWindow();
    // Hides the blank window when it shows (the flip may have shown it).
    void close();

protected:
    explicit WindowControllerStandIn(const QString& name, QObject* parent = nullptr);
    void note(const QString& request) const;

private:
    QString name_;
    QPointer<QWidget> window_;
};
