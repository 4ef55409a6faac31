#include "app/DownloadApp.h"

#include "app/ServerSettingWindowController.h"
#include "app/updateDownloadProgressDelegate.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/UpdateImage.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "session/RestUrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

QString defaultText(const QString& key) { return Localization::text(LocalizationDefaultTable, key); }

// The install is a tree of its own (never a shared prefix), and the folder above it takes the renames
// of the swap and the install its removal.
bool writableForSwap(const QString& install)
{
    const QString parent = QFileInfo(install).path();
    return UpdateImage::isDedicatedInstall(install) && ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0
           && ::access(QFile::encodeName(install).constData(), W_OK | X_OK) == 0;
}

} // namespace

DownloadApp& DownloadApp::sharedDownloadApp()
{
    static DownloadApp instance;
    return instance;
}

DownloadApp::DownloadApp()
    : queue_(QStringLiteral("com.valcrest.dorvane.download"))
{
}

void DownloadApp::setUpdateDownloadProgressDelegate(updateDownloadProgressDelegate* delegate)
{
    std::lock_guard lock(delegateMutex_);
    progressDelegate_ = delegate;
    progressDelegateObject_ = dynamic_cast<QObject*>(delegate);
}

void DownloadApp::tellDelegate(void (updateDownloadProgressDelegate::*call)())
{
    std::lock_guard lock(delegateMutex_);
    Dispatch::mainAsync([delegate = progressDelegate_, object = progressDelegateObject_, call] {
        if (delegate && object)
            (delegate->*call)();
    });
}

void DownloadApp::tellProgress(double percentage)
{
    std::lock_guard lock(delegateMutex_);
    Dispatch::mainAsync([delegate = progressDelegate_, object = progressDelegateObject_, percentage] {
        if (delegate && object)
            delegate->updateDownloadAppProgress(percentage);
    });
}

void DownloadApp::downloadVersion()
{
    queue_.async([this] { download(); });
}

QString DownloadApp::archiveName(const QString& url)
{
    // The last component as sent, then decoded: an encoded "/" inside it is refused, not split at.
    const QString encoded = QUrl(url).path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return name;
}

QString DownloadApp::installNotWritable()
{
    return defaultText(QStringLiteral("安装文件夹不可写，无法在此更新。请联系管理员安装新版本。"));
}

void DownloadApp::fail(const QString& text)
{
    Log::write(QStringLiteral("ERROR: the update failed: %1").arg(text));
    tellDelegate(&updateDownloadProgressDelegate::doSthDownloadEroor);
    Dispatch::mainAsync([settings = serverSettings_, text] {
        if (settings)
            settings->DisplayServerSettingWindow(text);
    });
}

void DownloadApp::download()
{
    steps_.reset();
    if (!writableForSwap(Paths::installDirectory()))
        return fail(installNotWritable());
    DVNetworking& networking = DVNetworking::sharedNetworking();
    const QString path = networking.dicUpdateVersion().value(QStringLiteral("downloadurl")).toString();
    // The check's reply carries no digest or signature: the transport's certificate check is what
    // vouches for the archive, so it is never fetched over plain HTTP.
    if (!networking.getServerConfig().value_or(QVariantMap()).value(QStringLiteral("https")).toBool())
        return fail(defaultText(QStringLiteral("此服务器未启用 HTTPS，无法安全地下载更新。")));
    const QString base = RestUrl::base(true, networking.serverAddress(), networking.getHostInfoWithHttps(true));
    if (base.isEmpty())
        return fail(defaultText(QStringLiteral("无法连接服务器，请检查服务器设置。")));
    const QString url = base + QLatin1Char('/') + path;
    const QString name = archiveName(url);
    if (name.isEmpty())
        return fail(defaultText(QStringLiteral("服务器给出的更新文件名无效。")));

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString destination = folder + QLatin1Char('/') + name;
    const QFileInfo existing(destination);
    if (folder.isEmpty() || !QDir().mkpath(folder) || (existing.isDir() && !existing.isSymLink()))
        return fail(defaultText(QStringLiteral("无法在下载文件夹中保存更新。")));

    QTemporaryFile partial(folder + QStringLiteral("/.Dorvane-update-XXXXXX"));
    if (!partial.open())
        return fail(defaultText(QStringLiteral("无法在下载文件夹中保存更新。")));
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.idleTimeoutSeconds = 60;
    long status = 0;
    qint64 announced = -1;
    qint64 written = 0;
    request.responseStarted = [&](long replyStatus, const HttpHeaders& headers) {
        status = replyStatus;
        for (const auto& [header, value] : headers) {
            if (header == "content-length")
                announced = value.toLongLong();
        }
        return status == 200;
    };
    request.bodySink = [&](const char* data, size_t size) {
        written += qint64(size);
        return partial.write(data, qint64(size)) == qint64(size);
    };
    request.progress = [&](qint64, qint64 received, qint64 expected) {
        if (const auto shown = steps_.step(received, expected))
            tellProgress(*shown);
        return true;
    };
    const HttpResponse response = HttpTransport::perform(request);
    if (status != 0 && status != 200)
        return fail(Localization::text(LocalizationDefaultTable, QStringLiteral("下载更新失败（HTTP 状态 %@）。"), {QString::number(status)}));
    if (!response.ok())
        return fail(response.transportDescription);
    if (!partial.flush() || announced < 0 || written != announced)
        return fail(defaultText(QStringLiteral("下载的更新不完整或已损坏。")));

    // Never replaces a folder: only a file or a link of that name goes.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(destination))
        return fail(defaultText(QStringLiteral("无法在下载文件夹中保存更新。")));
    if (::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(destination).constData()) != 0) {
        Log::write(QStringLiteral("Downloadapp session move %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return fail(defaultText(QStringLiteral("无法在下载文件夹中保存更新。")));
    }
    partial.setAutoRemove(false);
    const QString handOverError = replaceDorvaneWithDownloadVersion(destination);
    if (!handOverError.isEmpty()) {
        QFile::remove(destination);
        return fail(handOverError);
    }
    tellDelegate(&updateDownloadProgressDelegate::doSthDownloadAppVersionComplete);
}

void DownloadApp::ejectDorvaneRelevantMountDisk() { UpdateImage::ejectDorvaneRelevantMountDisk(); }

QString DownloadApp::installerCopyPath()
{
    const QString cache = Paths::cacheHome();
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/com.valcrest.Replantor/Replantor");
}

QString DownloadApp::replaceDorvaneWithDownloadVersion(const QString& archivePath)
{
    ejectDorvaneRelevantMountDisk();
    const UpdateImage::Attached attached = UpdateImage::attach(archivePath);
    if (!attached.ok()) {
        Log::write(QStringLiteral("ERROR: the update archive is refused: %1").arg(attached.error));
        return defaultText(QStringLiteral("更新文件不完整或含有不安全的内容，未安装。"));
    }
    const QString install = Paths::installDirectory();
    if (!writableForSwap(install)) {
        ejectDorvaneRelevantMountDisk();
        return installNotWritable();
    }
    const QString copy = installerCopyPath();
    const QString source = install + QStringLiteral("/bin/Replantor");
    const bool copied = !copy.isEmpty() && PrivateFiles::makeFolder(QFileInfo(copy).path())
                        && (!QFileInfo(copy).exists() || QFile::remove(copy)) && QFile::copy(source, copy)
                        && QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!copied || !QProcess::startDetached(copy, {install, attached.newInstall, archivePath}, Paths::home())) {
        Log::write(QStringLiteral("ERROR: the installer %1 could not be copied from %2 or started").arg(copy, source));
        ejectDorvaneRelevantMountDisk();
        return defaultText(QStringLiteral("无法启动更新程序，未安装。"));
    }
    return {};
}
