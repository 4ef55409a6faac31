#include "Replantor/Replantorer.h"

#include "Replantor/TreeCopy.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "platform/UpdateImage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int initialWaitMs = 2000;
constexpr int pollMs = 200;
constexpr qint64 clientWaitMs = 5 * 60 * 1000;
const QString clientBusName = QStringLiteral("com.valcrest.dorvane");
const QString serviceBusName = QStringLiteral("com.valcrest.Diskmere");

bool holdsProgram(const QString& folder)
{
    const QFileInfo folderInfo(folder);
    const QFileInfo program(folder + QStringLiteral("/bin/Dorvane"));
    return folderInfo.isDir() && !folderInfo.isSymLink() && program.isFile() && program.isExecutable();
}

bool isAtOrAbove(const QString& path, const QString& other)
{
    return !other.isEmpty() && (other == path || other.startsWith(path + QLatin1Char('/')));
}

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

bool renamePath(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

Replantorer::Replantorer(const QString& install, const QString& support, const QString& dmgFilePath, QObject* parent)
    : QObject(parent)
    , strInstall_(install)
    , strSupport_(support)
    , strDmgFilePath_(dmgFilePath)
{
}

QString Replantorer::refusal() const
{
    if (!QDir::isAbsolutePath(strInstall_) || !QDir::isAbsolutePath(strSupport_) || !QDir::isAbsolutePath(strDmgFilePath_))
        return QStringLiteral("the paths must be absolute");
    const QString install = QDir::cleanPath(strInstall_);
    if (install == QLatin1String("/") || isAtOrAbove(install, QDir::cleanPath(Paths::home())))
        return QStringLiteral("the install may not be the root, the home folder or above it");
    const QFileInfo installInfo(install);
    if ((installInfo.exists() || installInfo.isSymLink()) && !UpdateImage::isDedicatedInstall(install))
        return QStringLiteral("the install is no folder of Dorvane's own holding bin/Dorvane");
    if (!QFileInfo(installInfo.path()).isDir())
        return QStringLiteral("the install's folder does not exist");
    const QString root = QFileInfo(UpdateImage::stagingRoot()).canonicalFilePath();
    const QString support = QFileInfo(strSupport_).canonicalFilePath();
    if (root.isEmpty() || !support.startsWith(root + QLatin1Char('/')) || !holdsProgram(support))
        return QStringLiteral("the new version is no folder of the update staging holding bin/Dorvane");
    const QFileInfo archive(strDmgFilePath_);
    if (!archive.isFile() || archive.isSymLink())
        return QStringLiteral("the downloaded update is no regular file");
    return {};
}

void Replantorer::start()
{
    QTimer::singleShot(initialWaitMs, this, [this] {
        waitDeadline_ = QDateTime::currentMSecsSinceEpoch() + clientWaitMs;
        waitForClientToEnd();
    });
}

void Replantorer::waitForClientToEnd()
{
    if (RunningApplication::isRunning(clientBusName) || RunningApplication::isRunning(serviceBusName)) {
        if (QDateTime::currentMSecsSinceEpoch() >= waitDeadline_) {
            Log::write(QStringLiteral("ERROR: Replantor: Dorvane is still running after 5 minutes; the install is left as it is"));
            emit finished(Failed);
            return;
        }
        QTimer::singleShot(pollMs, this, &Replantorer::waitForClientToEnd);
        return;
    }
    emit finished(replace());
}

Replantorer::Status Replantorer::replace()
{
    const QString install = QDir::cleanPath(strInstall_);
    const QFileInfo installInfo(install);
    const QString suffix = QStringLiteral(".%1-%2").arg(installInfo.fileName()).arg(QCoreApplication::applicationPid());
    const QString fresh = installInfo.path() + QLatin1Char('/') + suffix + QStringLiteral(".new");
    const QString aside = installInfo.path() + QLatin1Char('/') + suffix + QStringLiteral(".old");
    removeTree(fresh);
    removeTree(aside);

    const QString copyError = TreeCopy::copyFolder(strSupport_, fresh);
    if (!copyError.isEmpty()) {
        removeTree(fresh);
        return failed(QStringLiteral("cannot copy the new version: %1").arg(copyError));
    }
    const bool hadInstall = installInfo.exists();
    if (hadInstall && !renamePath(install, aside)) {
        removeTree(fresh);
        return failed(QStringLiteral("cannot move the install aside: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    if (!renamePath(fresh, install)) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        if (hadInstall)
            renamePath(aside, install);
        removeTree(fresh);
        return failed(QStringLiteral("cannot move the new version into place: %1").arg(why));
    }
    if (hadInstall && !removeTree(aside))
        Log::write(QStringLiteral("WARRING: Replantor: cannot remove the old install %1").arg(aside));
    const bool opened = openInstall();
    UpdateImage::ejectDorvaneRelevantMountDisk();
    QFile::remove(strDmgFilePath_);
    if (!opened) {
        Log::write(QStringLiteral("ERROR: Replantor: the new Dorvane did not start"));
        return Failed;
    }
    Log::write(QStringLiteral("NOTE: Replantor: %1 replaced by the new version").arg(install));
    return Done;
}

bool Replantorer::openInstall() const
{
    return QProcess::startDetached(QDir::cleanPath(strInstall_) + QStringLiteral("/bin/Dorvane"), {}, Paths::home());
}

Replantorer::Status Replantorer::failed(const QString& why)
{
    Log::write(QStringLiteral("ERROR: Replantor: %1; the old install stays").arg(why));
    if (holdsProgram(QDir::cleanPath(strInstall_)) && !openInstall())
        Log::write(QStringLiteral("ERROR: Replantor: the old Dorvane did not start"));
    return Failed;
}
