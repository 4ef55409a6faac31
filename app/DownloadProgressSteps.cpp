#include "app/DownloadProgressSteps.h"

std::optional<double> DownloadProgressSteps::step(qint64 received, qint64 expected)
{
    if (expected <= 0) {
        if (shown_)
            return std::nullopt;
        shown_ = busy;
        return busy;
    }
    const float fraction = float(std::min(received, expected)) / float(expected);
    const double percentage = 100.0 * double(fraction);
    // The first value is measured from 0, like every later one from the last shown.
    const double last = shown_ && *shown_ >= 0 ? *shown_ : 0.0;
    if (percentage - last < 1.0)
        return std::nullopt;
    shown_ = percentage;
    return percentage;
}
