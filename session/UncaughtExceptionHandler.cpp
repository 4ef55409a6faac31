/*
 * Logs an uncaught exception and saves it to a crash file before the process ends. The terminate
 * handler passes the current exception to HandleException, which builds one text from reason, type
 * and call stack, then logs and saves it. Control then goes on to the handler that was installed
 * before.
 */
#include "session/UncaughtExceptionHandler.h"

#include "platform/Log.h"
#include "session/CrashLogFolder.h"

#include <QSaveFile>
#include <QStringList>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace {

std::terminate_handler previousHandler = nullptr;
std::atomic_bool terminating{false};

// The readable name of the exception being handled ("std::runtime_error").
QString currentExceptionTypeName()
{
    // Gives the type of the exception now being handled, so this must be called inside a catch
    // block, as HandleException does.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

// The call stack as a list, one quoted frame per line.
QString callStackDescription()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    // backtrace_symbols returns one malloc'ed block that holds the strings too, so a single free
    // releases all. When it returns null the list stays empty.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    QStringList lines;
    for (int i = 0; symbols && i < count; ++i)
        lines << QStringLiteral("    \"%1\"").arg(QString::fromLocal8Bit(symbols.get()[i]));
    return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

[[noreturn]] void terminateHandler()
{
    // The exchange lets only the first entry write a log; a later one, for example from another
    // thread, goes straight on to the previous handler.
    if (!terminating.exchange(true))
        HandleException(std::current_exception());
    if (previousHandler)
        previousHandler();
    // Reached when there was no previous handler or it returned, since a terminate handler must
    // not return.
    std::abort();
}

} // namespace

void InstallUncaughtExceptionHandler()
{
    const std::terminate_handler previous = std::set_terminate(terminateHandler);
    // On a second install set_terminate returns terminateHandler itself. Storing that would make
    // the handler call itself without end.
    if (previous != terminateHandler)
        previousHandler = previous;
}

void HandleException(const std::exception_ptr& exception)
{
    QString reason;
    QString name;
    if (!exception) {
        reason = QStringLiteral("terminate called without an active exception");
        name = QStringLiteral("std::terminate");
    } else {
        // An exception_ptr cannot be inspected directly, so it is rethrown and caught here to
        // reach what() and the type.
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& caught) {
            reason = QString::fromUtf8(caught.what());
            name = currentExceptionTypeName();
        } catch (...) {
            reason = QStringLiteral("unknown");
            name = currentExceptionTypeName();
        }
    }
    const QString text = QStringLiteral("Exception reason：%1\nException name：%2\nException stack：%3")
                             .arg(reason, name, callStackDescription());
    Log::write(text);
    UncaughtExceptionHandler::saveCreash(text);
}

bool UncaughtExceptionHandler::saveCreash(const QString& text)
{
    bool written = false;
    const QString folder = CrashLogFolder::prepare(QStringLiteral("OCCrash"));
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[64];
    if (!folder.isEmpty() && CrashLogFolder::formatLogFileName(now, name, sizeof name) > 0) {
        QSaveFile file(folder + QLatin1Char('/') + QString::fromLatin1(name));
        const QByteArray bytes = text.toUtf8();
        // commit runs only after a complete write, so a failed or short write leaves no file under
        // the final name.
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }
    Log::write(QStringLiteral("write OCCrash sucess:%1").arg(written ? 1 : 0));
    return written;
}
