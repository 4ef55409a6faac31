/*
 * Qt passes its messages to filter(), which drops the missing-feature warnings and hands the rest
 * to the handler saved at installation, or to stderr.
 */
#include "platform/PlatformNotices.h"

#include <QMessageLogContext>
#include <QString>
#include <cstdio>
#include <mutex>

namespace PlatformNotices {
namespace {

QtMessageHandler previousHandler = nullptr;

// The plugins' own wording of a missing feature, a warning without a category of its own.
bool isMissingFeatureNotice(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support "));
}

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isMissingFeatureNotice(type, message))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    // With no saved handler, the text still gets Qt's message pattern before it is written.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void silenceMissingFeatureNotices()
{
    static std::once_flag installed;
    // A second installation would get filter itself back as the previous handler, and filter would
    // then call itself without end.
    std::call_once(installed, [] { previousHandler = qInstallMessageHandler(filter); });
}

} // namespace PlatformNotices
