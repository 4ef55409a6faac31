#pragma once
// The installer's one run: the three paths are checked before anything is touched, then, once the
// client's programs have let their bus names go, the new tree is copied beside the install and swapped in
// by renames, so that a failure at any step leaves the old install in place and running again.
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

class Replantorer : public QObject {
    Q_OBJECT
public:
    // The exit statuses: done, a failure that left (or put back) the old install, refused arguments.
    enum Status { Done = 0, Failed = 1, Refused = 2 };

    Replantorer(const QString& install, const QString& support, const QString& dmgFilePath, QObject* parent = nullptr);

    // Why the three paths are refused; empty when the run may go on. Nothing is touched.
    QString refusal() const;

    // Waits the initial 2 seconds, then for the client's bus names; ends with finished(status).
    void start();

    const QString& strInstall() const { return strInstall_; }
    const QString& strSupport() const { return strSupport_; }
    const QString& strDmgFilePath() const { return strDmgFilePath_; }

signals:
    void finished(int status);

private:
    void waitForClientToEnd();
    Status replace();
    // Starts <folder>/bin/Dorvane detached; false when it did not start.
    bool openInstall() const;
    Status failed(const QString& why);

    QString strInstall_;
    QString strSupport_;
    QString strDmgFilePath_;
    QTimer* poll_ = nullptr;
    qint64 waitDeadline_ = 0;
};
