/*
 * Turns the byte count of the part in flight into a rate and a whole-file fraction; the callbacks
 * run under the lock, so calling report from one would deadlock.
 */
#include "upload/UploadProgressMeter.h"

void UploadProgressMeter::report(qint64 partBytesSent, quint64 n, quint64 partSize, qint64 fileSize,
                                 const std::function<void(qint64)>& speed, const std::function<void(float)>& progress)
{
    std::lock_guard guard(mutex_);
    const quint64 inFlight = quint64(std::max<qint64>(partBytesSent, 0));
    // Part 3 with 40 bytes sent and a partSize of 100 gives 240.
    const quint64 sent = inFlight + (n > 0 ? n - 1 : 0) * partSize;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double elapsed = double(oldTime_.msecsTo(now)) / 1000.0;
    if (elapsed >= 0.5) {
        // On a resume, sent would count earlier parts as if they had just gone out.
        const quint64 counted = oldProgress_ == 0 ? inFlight : sent - std::min(sent, oldProgress_);
        speed_ = float(double(counted) / elapsed);
        oldTime_ = now;
        oldProgress_ = sent;
        speed(qint64(speed_));
    }
    const float fraction = fileSize > 0 ? float(sent) / float(fileSize) : 1.0f;
    if (currentProgress_ <= fraction - 0.01f) {
        currentProgress_ = fraction;
        progress(fraction);
    }
}
