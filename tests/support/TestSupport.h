#pragma once
// Small tools the tests share: the program log the isolated launcher collects, a wait that keeps the Qt
// event loop turning, and a scratch folder per test.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace TestSupport {

// Every line written to the program log so far (the file named by DORVANE_LOG_FILE).
QStringList logLines();
// True when some log line contains the text.
bool logContains(const QString& text);

// The limit of a wait that only guards against a hang (a program starting, a volume mounting, a file
// reaching the server): generous, since a wait that succeeds ends at once, and the machine may be busy
// with other builds and test runs. A test that must catch a step while it runs holds that step instead
// of racing a timer.
inline constexpr int kHangLimitMs = 60000;

// Turns the event loop until the condition holds or the time is up; answers the condition's last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kHangLimitMs);

// A fresh folder below the test's isolated temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    QString path() const;
    QString filePath(const QString& name) const;

private:
    QTemporaryDir dir_;
};

QByteArray readFile(const QString& path);
// What this process writes to standard error (from any thread) while the steps run.
QString standardErrorOf(const std::function<void()>& steps);
bool writeFile(const QString& path, const QByteArray& data);
// Bytes of every value, the same for the same seed.
QByteArray sampleBytes(qsizetype size, quint32 seed);

// The process's peak resident memory, in bytes, since the last resetPeakResident() (or its start).
void resetPeakResident();
qint64 peakResidentBytes();

} // namespace TestSupport
