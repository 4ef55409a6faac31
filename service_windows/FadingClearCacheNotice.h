#pragma once
// The clear-cache notice of the disk service: the notice window fades in and out with an ease-in curve
// while a local event loop turns; where the window system ignores opacity, the window simply stays for
// the whole time.
#include "Diskmere/ClearCacheNotice.h"

class FadingClearCacheNotice : public ClearCacheNotice {
public:
    void fadeInOut(int durationMs) override;
};
