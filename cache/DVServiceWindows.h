#pragma once
// The disk service's windows as the cache manager opens them: the transfer window (its controller is
// DVTaskManagerWC) and the direct-upload window (DVDirectUploadWindowController). The windows live
// above the store; the program installs their implementation here at start-up. It keeps the controllers
// it made (the last transfer window controller, the last direct-upload controller) where the rest of the
// disk service finds them.
//
// Until the windows are installed, every request is logged and nothing is shown.
#include <QStringList>
#include <memory>
#include <mutex>

class DVItem;

class DVServiceWindows {
public:
    virtual ~DVServiceWindows();

    // Main thread. Makes a new transfer window controller, keeps it in place of the previous one (whose
    // window is not closed) and shows its window.
    virtual void showFileTransferWindow() = 0;
    // Main thread. Closes the window of the direct-upload controller made before, when there is one,
    // makes a new controller, keeps it, shows its window and brings the application to the front.
    virtual void showDirctUploadPanel() = 0;
    // The upload queue. When a transfer window controller exists, makes the row of the upload that just
    // started the current one; otherwise does nothing.
    virtual void refreshUploadingCell() = 0;
    // Any thread. True while the transfer window's uploading tab is on screen.
    virtual bool uploadingViewVisible() const = 0;
    // Main thread. Appends the item (of the main thread's context) to the uploading list as a new row.
    virtual void addTheUploadingCell(const std::shared_ptr<DVItem>& item) = 0;
    // Main thread; the network went away while the uploading tab is on screen. Clears the running volume
    // upload's uploader (stopUploadingCell), then the running direct one's (stopUploadingCell1), and
    // reloads their rows. The disk service sends both in one main-queue block.
    virtual void stopUploadingCell() {}
    virtual void stopUploadingCell1() {}

    // Main thread. Sets the direct-upload window's fileNames to the paths (the items to send) and reloads
    // its list. Until a window implementation is installed, the paths are logged and kept
    // (directUploadFileNames).
    virtual void setDirectUploadFileNames(const QStringList& paths);
    // The paths last handed to setDirectUploadFileNames of this object.
    QStringList directUploadFileNames() const;

    // Installs the windows; nullptr puts back the stand-in that only logs.
    static void install(std::shared_ptr<DVServiceWindows> windows);
    static std::shared_ptr<DVServiceWindows> current();

private:
    mutable std::mutex fileNamesMutex_;
    QStringList fileNames_;
};
