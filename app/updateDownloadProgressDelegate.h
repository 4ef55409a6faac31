#pragma once
// What the update download tells the application delegate: the progress in percent (0 to 100), the end
// of a download (the application then quits for the installer) and a failed download.
class updateDownloadProgressDelegate {
public:
    virtual ~updateDownloadProgressDelegate() = default;
    virtual void updateDownloadAppProgress(double percentage) = 0;
    virtual void doSthDownloadAppVersionComplete() = 0;
    virtual void doSthDownloadEroor() = 0;
};
