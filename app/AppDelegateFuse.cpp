// The FUSE package check at start and its installation, and the volume operations of quit and sign-out.
// Here the package is the Debian pair "fuse3" and "libfuse3-3"; the version is what fusermount3 reports,
// and the version of the build is a minimum: the package manager installs only the archive's version.
#include "app/AppDelegate.h"

#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "session/AlertPresenter.h"
#include "session/Localization.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QVersionNumber>

namespace {

const QStringList kFusePackages = {QStringLiteral("fuse3"), QStringLiteral("libfuse3-3")};

// The installed packages' names, one a line, as the check script prints them.
QStringList installedPackageLines(const QString& script)
{
    QProcess check;
    check.start(QStringLiteral("/bin/sh"), {script});
    if (!check.waitForStarted(5000) || !check.waitForFinished(30000)) {
        check.kill();
        check.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(check.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// "fusermount3 version: 3.14.0" -> 3.14.0; null without the program or a version in its answer.
QVersionNumber installedFuseVersion()
{
    const QString program = MountTable::fusermountProgram();
    if (program.isEmpty())
        return {};
    QProcess query;
    query.start(program, {QStringLiteral("--version")});
    if (!query.waitForStarted(5000) || !query.waitForFinished(10000))
        return {};
    const QString answer = QString::fromUtf8(query.readAllStandardOutput() + query.readAllStandardError());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+(?:\\.\\d+)+)")).match(answer);
    return match.hasMatch() ? QVersionNumber::fromString(match.captured(1)) : QVersionNumber();
}

QVersionNumber requiredFuseVersion()
{
    return QVersionNumber::fromString(QStringLiteral(DORVANE_REQUIRED_FUSE_VERSION));
}

} // namespace

void AppDelegate::setFuseTimings(int pollMs, int graceMs)
{
    fusePollMs_ = pollMs;
    fuseGraceMs_ = graceMs;
}

bool AppDelegate::checkNeedInstallFuse(bool allowAsking)
{
    const QString script = Paths::resourcePath(QStringLiteral("checkFuse.sh"));
    if (!QFileInfo(script).isFile())
        return true;
    const QStringList lines = installedPackageLines(script);
    const bool packagesPresent = std::all_of(kFusePackages.begin(), kFusePackages.end(),
                                             [&lines](const QString& package) { return lines.contains(package); });
    const QString prompt = Localization::text(LocalizationDefaultTable, QStringLiteral("请安装云盘所需依赖库FUSE %@"),
                                              {requiredFuseVersion().toString()});
    if (!packagesPresent) {
        if (!allowAsking)
            return true;
        if (showInstallFuseTip(prompt).isFirstButton())
            return true;
        terminate();
        return false;
    }
    const QVersionNumber installed = installedFuseVersion();
    if (installed.isNull())
        return true;
    if (installed >= requiredFuseVersion())
        return false;
    if (!allowAsking)
        return true;
    // An older version: the user may go on with it.
    return showInstallFuseTip(prompt).isFirstButton();
}

AlertResponse AppDelegate::showInstallFuseTip(const QString& text)
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(text);
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("现在安装")));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("暂不")));
    return AlertPresenter::runModal(alert);
}

void AppDelegate::installFuse()
{
    const QString script = Paths::resourcePath(QStringLiteral("autoInstallFuse.sh"));
    if (!QFileInfo(script).isFile()) {
        Log::write(QStringLiteral("ERROR: autoInstallFuse.sh is missing; FUSE is not installed"));
        return;
    }
    if (!fuseInstaller_)
        fuseInstaller_ = new QProcess(this);
    fuseInstaller_->setProcessChannelMode(QProcess::ForwardedChannels);
    fuseInstaller_->start(QStringLiteral("/bin/sh"), {script});
}

bool AppDelegate::CheckFuseInstaller() const
{
    return fuseInstaller_ && fuseInstaller_->state() != QProcess::NotRunning;
}

bool AppDelegate::checkFuseInstalled()
{
    if (terminated_)
        return false;
    const bool needed = checkNeedInstallFuse(true);
    if (terminated_) // declined a missing package
        return false;
    if (!needed)
        return true;
    // A volume left mounted would keep the package manager from replacing the file-system helper.
    if (checkIfVolumeMounted(Paths::mountPath()))
        unmountVolume(Paths::mountPath(), true);
    installFuse();

    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QEventLoop waiting;
    QTimer poll;
    poll.setInterval(fusePollMs_);
    bool present = false;
    QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
        if (!checkNeedInstallFuse(false)) {
            present = true;
            waiting.quit();
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - started > fuseGraceMs_ && !CheckFuseInstaller()) {
            present = !checkNeedInstallFuse(false);
            waiting.quit();
        }
    });
    // A quit asked for meanwhile (over the bus, by a signal) ends the wait too.
    QObject::connect(this, &AppDelegate::didTerminate, &waiting, &QEventLoop::quit);
    poll.start();
    waiting.exec();
    if (terminated_)
        return false;
    if (!present) {
        Log::write(QStringLiteral("ERROR: FUSE is still missing after the installer ended"));
        terminate();
        return false;
    }
    return true;
}

void AppDelegate::unmountVolume(const QString& path, bool force)
{
    MountTable::fusermountUnmount(path, force);
}

bool AppDelegate::checkIfVolumeMounted(const QString& path)
{
    return !MountTable::typesMountedAt(MountTable::canonicalMountPath(path)).isEmpty();
}
