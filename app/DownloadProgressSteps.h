#pragma once
// Turns bytes received into the percentages the progress window shows: a new value only once it has grown
// by at least one point since the last one shown. An unknown length (0) is shown once as busy (-1),
// never divided by.
#include <QtGlobal>
#include <optional>

class DownloadProgressSteps {
public:
    static constexpr double busy = -1.0;

    void reset() { shown_.reset(); }
    // The value to show now, if any.
    std::optional<double> step(qint64 received, qint64 expected);

private:
    std::optional<double> shown_;
};
