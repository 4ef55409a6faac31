#pragma once
// What shows the notice that the cache has been cleared, at quit. The notice is a window, and the disk
// service's core links no widgets: the program installs the window side at start-up
// (service_windows/FadingClearCacheNotice). Without one the application delegate only logs.
class ClearCacheNotice {
public:
    virtual ~ClearCacheNotice();

    // Shows the notice, fading it in and out over the duration, and returns once it has gone. Main thread.
    virtual void fadeInOut(int durationMs) = 0;

    // Installs the notice (nullptr removes it); the program keeps it alive while it is installed.
    static void install(ClearCacheNotice* notice);
    static ClearCacheNotice* installed();
};
