#include "Pinmark/SharedSettings.h"

#include "Pinmark/PinmarkLog.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace SharedSettings {
namespace {

constexpr const char* kEnabledKey = "PinmarkEnabled";
constexpr const char* kDisplayPathKey = "ocdispalyPath";
constexpr auto kLockWait = std::chrono::seconds(5);

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
    }
    return result;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isSectionLine(const std::string& line)
{
    const std::string t = trimmed(line);
    return !t.empty() && t.front() == '[';
}

// The key of an entry line ("key=value"), or empty for comments, sections and blank lines.
std::string keyOf(const std::string& line)
{
    const std::string t = trimmed(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return {};
    const size_t equals = t.find('=');
    return equals == std::string::npos ? std::string() : trimmed(t.substr(0, equals));
}

std::string rawValueOf(const std::string& line)
{
    const size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
}

// The raw value of a key of the General section (entries before any section count as General too).
std::string generalValue(const std::vector<std::string>& fileLines, const std::string& key, bool* found)
{
    bool inGeneral = true;
    for (const std::string& line : fileLines) {
        if (isSectionLine(line)) {
            inGeneral = trimmed(line) == "[General]";
            continue;
        }
        if (inGeneral && keyOf(line) == key) {
            *found = true;
            return rawValueOf(line);
        }
    }
    *found = false;
    return {};
}

std::string programName()
{
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree char* name = executable ? g_path_get_basename(executable) : g_strdup("Pinmark");
    return name;
}

// QSettings' lock: a QLockFile at "<file>.lock", made exclusively and held with flock. A lock file that
// nobody holds any more (its owner died) is taken over, as QLockFile does.
class SettingsLock {
public:
    explicit SettingsLock(std::string path) : path_(std::move(path))
    {
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                ::flock(fd_, LOCK_EX | LOCK_NB);
                // QLockFile checks that the named program runs under the pid: the file manager, not us.
                const std::string info = std::to_string(getpid()) + "\n" + programName() + "\n" + g_get_host_name() + "\n";
                [[maybe_unused]] ssize_t written = ::write(fd_, info.data(), info.size());
                return;
            }
            if (errno != EEXIST)
                return;
            if (staleLockRemoved())
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SettingsLock()
    {
        if (fd_ < 0)
            return;
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    bool staleLockRemoved()
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT;
        // The owner keeps its flock while it holds the lock; a lock we can take belongs to nobody.
        const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ownerIsGone(fd);
        if (stale)
            ::unlink(path_.c_str());
        ::close(fd);
        return stale;
    }
    static bool ownerIsGone(int fd)
    {
        char buffer[256] = {};
        const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
        if (got <= 0)
            return true;
        const long pid = std::strtol(buffer, nullptr, 10);
        return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    }

    std::string path_;
    int fd_ = -1;
};

bool replaceFile(const std::string& path, const std::string& contents)
{
    g_autofree char* folder = g_path_get_dirname(path.c_str());
    if (g_mkdir_with_parents(folder, 0700) != 0)
        return false;
    const std::string temporary = path + ".pinmark-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        const ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        done += ok ? size_t(wrote) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

} // namespace

std::string iniQuotedText(const std::string& text)
{
    std::string result = "\"";
    bool escapeNextIfHexDigit = false;
    for (const char c : text) {
        const unsigned char ch = static_cast<unsigned char>(c);
        if (escapeNextIfHexDigit && g_ascii_isxdigit(c)) {
            // After "\x1", a hex digit would be read as part of the escape: it gets one of its own.
            g_autofree char* escape = g_strdup_printf("\\x%x", ch);
            result += escape;
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
        case '"':
        case '\\':
            result += '\\';
            result += c;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        default:
            if (ch < 0x20) {
                g_autofree char* escape = g_strdup_printf("\\x%x", ch);
                result += escape;
                escapeNextIfHexDigit = true;
            } else {
                result += c; // UTF-8 bytes as they are: QSettings reads the file as UTF-8
            }
        }
    }
    return result + "\"";
}

bool pinmarkEnabled(const std::string& settingsPath)
{
    g_autofree char* contents = nullptr;
    if (settingsPath.empty() || !g_file_get_contents(settingsPath.c_str(), &contents, nullptr, nullptr))
        return false;
    bool found = false;
    std::string value = generalValue(lines(contents), kEnabledKey, &found);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    // A text turns into a boolean as QVariant turns it: only "", "0" and "false" are false.
    g_autofree char* lower = g_ascii_strdown(value.c_str(), -1);
    return found && !value.empty() && value != "0" && std::string(lower) != "false";
}

bool writeDisplayPath(const std::string& settingsPath, const std::string& fullPath)
{
    if (settingsPath.empty())
        return false;
    SettingsLock lock(settingsPath + ".lock");
    if (!lock.held()) {
        PinmarkLog::write("ERROR: the shared settings are locked; the command was not passed on");
        return false;
    }
    g_autofree char* contents = nullptr;
    std::vector<std::string> fileLines;
    if (g_file_get_contents(settingsPath.c_str(), &contents, nullptr, nullptr))
        fileLines = lines(contents);

    const std::string entry = std::string(kDisplayPathKey) + "=" + iniQuotedText(fullPath);
    bool inGeneral = true;
    bool hasGeneralHeader = false;
    bool written = false;
    std::vector<std::string> result;
    size_t generalEnd = 0; // where a new entry of General goes: after its last entry line
    for (const std::string& line : fileLines) {
        if (isSectionLine(line)) {
            inGeneral = trimmed(line) == "[General]";
            hasGeneralHeader = hasGeneralHeader || inGeneral;
            result.push_back(line);
            if (inGeneral)
                generalEnd = result.size();
            continue;
        }
        if (inGeneral && keyOf(line) == kDisplayPathKey) {
            if (!written)
                result.push_back(entry);
            written = true;
            generalEnd = result.size();
            continue;
        }
        result.push_back(line);
        if (inGeneral && !keyOf(line).empty())
            generalEnd = result.size();
    }
    if (!written) {
        if (hasGeneralHeader || (generalEnd > 0)) {
            result.insert(result.begin() + std::ptrdiff_t(generalEnd), entry);
        } else {
            // QSettings puts General first, followed by a blank line before the next section.
            std::vector<std::string> head = {"[General]", entry};
            if (!result.empty())
                head.push_back("");
            result.insert(result.begin(), head.begin(), head.end());
        }
    }
    std::string text;
    for (const std::string& line : result)
        text += line + "\n";
    if (!replaceFile(settingsPath, text)) {
        PinmarkLog::write("ERROR: the shared settings file " + settingsPath + " could not be written");
        return false;
    }
    return true;
}

} // namespace SharedSettings
