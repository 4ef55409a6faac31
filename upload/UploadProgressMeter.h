#pragma once
// The rate and progress of a running upload as the transfer window gets them: the rate at most every
// 0.5 s (the first one measured from the start and counting only the part in flight), the progress in
// steps of at least one percentage point, never going down.
#include <QDateTime>
#include <functional>
#include <mutex>

class UploadProgressMeter {
public:
    void start() { oldTime_ = QDateTime::currentDateTimeUtc(); }
    // partBytesSent of part n (from 1) of a file of fileSize bytes cut in parts of partSize.
    void report(qint64 partBytesSent, quint64 n, quint64 partSize, qint64 fileSize,
                const std::function<void(qint64)>& speed, const std::function<void(float)>& progress);

private:
    std::mutex mutex_;
    float speed_ = 0;
    float currentProgress_ = 0;
    QDateTime oldTime_;
    quint64 oldProgress_ = 0;
};
