#include "Pinmark/PinmarkLog.h"

#include <glib.h>

#include <fcntl.h>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace PinmarkLog {
namespace {

struct LogState {
    std::mutex mutex;
    bool opened = false;
    int fileDescriptor = -1;
};

LogState& state()
{
    static LogState* s = new LogState; // lives as long as the file manager: lines may come from any thread
    return *s;
}

} // namespace

void write(const std::string& line)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.opened) {
        // The file manager logs under its own name; the extension's lines carry ours.
        openlog("Pinmark", LOG_PID, LOG_USER);
        if (const char* path = g_getenv("DORVANE_LOG_FILE"); path && *path)
            s.fileDescriptor = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        s.opened = true;
    }
    syslog(LOG_NOTICE, "%s", line.c_str());
    if (s.fileDescriptor < 0)
        return;
    g_autoptr(GDateTime) now = g_date_time_new_now_local();
    g_autofree char* stamp = g_date_time_format(now, "%FT%T.%f%:z");
    // One write per line: with O_APPEND the lines of several processes stay whole.
    const std::string record = std::string(stamp) + " Pinmark[" + std::to_string(getpid()) + "]: " + line + "\n";
    [[maybe_unused]] ssize_t written = ::write(s.fileDescriptor, record.data(), record.size());
}

} // namespace PinmarkLog
