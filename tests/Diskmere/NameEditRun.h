#pragma once
// One seeded random sequence over the names of two server folders of the mounted volume: files created,
// written and closed; renamed within their folder and moved between the two (under the same or a new
// last name); saved as programs save (a temporary file renamed over a file, open or closed at the
// rename, the file read first or not; a backup name "file~" and back, or a new file written under the
// name, or removed and written anew); removed, now and then while a program still holds the file open
// (as it may hold one across a rename or a move and write on); and now and then the service ended (a
// kill, or a clean quit that clears the cache or keeps it) and mounted again.
//
// The uploads run while the steps go on, held running by the server (every part is answered late), so
// renames, moves and removes meet uploads waiting, running and ending; none is refused because of one.
// Now and then the server refuses the next upload (at its first step, or its name), or object storage
// refuses the next completion of a multi-part upload once (the upload begins anew and ends) or twice (the
// record fails, as a refused upload does), or an office program's lock outlives its unlock that failed.
//
// After every step the volume must answer as the model of names -> bytes says, at once: the listing of
// each folder and the size of each name, a read through the volume, the cache file behind each name,
// the server document each name stands for, and for each name whose edit was written an upload waiting
// or running under its name and folder, a failed one there that the server refused, or the server's
// document of that name holding the edit already; no upload waits for any other name; no folder is in
// transfer once nothing below it is pending. At the end the refused files are saved again, and once no
// upload waits, each server folder holds the model's names and each document the model's bytes.
#include "docserver/Fault.h"
#include "tests/Diskmere/EditModel.h"

#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

class NameEditRun {
public:
    struct Folder {
        QString relative; // below the mount point
        QString docid;
    };
    // A server file the folder holds when the run starts.
    struct ServerFile {
        int folder; // index into the folders
        QString name;
        QString docid;
        QByteArray bytes;
    };
    // What the run needs of the test's fixture and server.
    struct Service {
        // Ends the service (killed, or a clean quit that clears the cache or keeps it) and mounts the
        // volume again; false when that failed.
        std::function<bool(bool kill, bool clearCache)> restart;
        // Where a server document stands now: its name and its folder's docid; empty when it is gone.
        std::function<std::optional<std::pair<QString, QString>>(const QString& docid)> serverPlace;
        // The names of a folder below the mount point, read through the kernel.
        std::function<QStringList(const QString& relative)> listing;
        // The file document of that name in the server folder now: its docid and bytes; empty when there is none.
        std::function<std::optional<std::pair<QString, QByteArray>>(const QString& folderDocid, const QString& name)> serverFile;
        // The names of the server folder's documents now.
        std::function<QStringList(const QString& folderDocid)> serverNames;
        // The server answers the next requests the fault matches with it.
        std::function<void(const Fault& fault)> refuseNext;
        // An office program opens the document (the server's docid) and makes its owner file beside it, so
        // the document is locked on the server; then every unlock fails (the connection dropped) until the
        // refusals are taken back, and the program removes its owner file and closes the document. What
        // went otherwise, or nothing.
        std::function<std::optional<QString>(const QString& path, const QString& ownerPath, const QString& docid)> officeEditUnlockFails;
        // Takes back the refusals not met yet.
        std::function<void()> clearRefusals;
    };

    NameEditRun(QString mountPoint, std::vector<Folder> folders, const std::vector<ServerFile>& files, quint64 seed,
                Service service);
    ~NameEditRun();
    NameEditRun(const NameEditRun&) = delete;
    NameEditRun& operator=(const NameEditRun&) = delete;

    // Runs the steps, checking the volume after each. A failure names the seed, the failing step and
    // every step up to it.
    ::testing::AssertionResult run(int steps);

private:
    struct NamedFile {
        int folder;
        QString name;
        QString docid; // empty for a file made on the volume, which the server has not met yet
        EditModel model; // its server side: what the server held of the document when last seen
        bool edited;     // an edit was written that the server was not seen to hold: an upload must carry it
    };
    using Outcome = std::optional<QString>;

    Outcome step();
    Outcome create();
    Outcome writeInPlace(NamedFile& file);
    Outcome renameInFolder(NamedFile& file);
    Outcome moveToOtherFolder(NamedFile& file);
    Outcome saveOverTemporary(NamedFile& file);
    Outcome saveWithBackup(NamedFile& file);
    Outcome remove(std::size_t index);
    Outcome restart();
    // The server refuses the next upload, at its first step or for its name, or its completion.
    Outcome refuseNextUpload();
    // An office program edits a document of the server; its unlock fails, and the run goes on with it locked.
    Outcome officeEditUnlockFails();
    // Once no upload waits: each file whose upload the server refused is saved again, as a user retries.
    Outcome saveRefusedFilesAgain();

    Outcome checkAll();
    Outcome checkListing(int folder);
    Outcome checkGone();
    Outcome checkFile(const NamedFile& file, bool readWhole);
    Outcome checkUploads();
    // No folder is in transfer once no upload below it is pending.
    Outcome checkFolderStates();
    // Once no upload waits: every edit reached the server, under the model's names.
    Outcome checkServerAtTheEnd();
    // The server holds the file's bytes under its name and folder (its document's docid then), or nothing.
    std::optional<QString> serverHolds(const NamedFile& file) const;
    QString uploadKey(const NamedFile& file) const;
    Outcome checkRead(const NamedFile& file);

    // Renames or moves the file to the name in the folder; then writes through held and closes it.
    Outcome moveUnderName(NamedFile& file, int folder, const QString& name, int held);
    // Now and then opens the file for writing, before a rename or a move; held stays -1 otherwise.
    Outcome maybeHoldOpen(const NamedFile& file, int* held);
    // Writes through a descriptor held across a rename or a move, then closes it (nothing when -1).
    Outcome writeAndCloseHeld(int held, NamedFile& file);
    // Opened for writing with the flags, the content written, closed.
    Outcome writeWholeFile(const QString& path, int flags, const QByteArray& content);
    Outcome createWrittenFile(int folder, const QString& name, const QByteArray& content);
    // Random bytes of up to the longest length written at the offset, in the file and its model.
    Outcome writeThrough(int fd, NamedFile& file, qint64 offset, qint64 longest, const QString& what);
    // Closes a descriptor the run holds; what, when not empty, goes into the step list.
    Outcome closeHeld(int fd, const QString& what);
    Outcome renamePath(const QString& from, const QString& to);
    QString pathOf(int folder, const QString& name) const;
    QString pathOf(const NamedFile& file) const { return pathOf(file.folder, file.name); }
    QString freshName();
    QString temporaryName(const QString& target); // a temporary name a program saving the target may choose
    NamedFile* fileNamed(int folder, const QString& name);
    // The files a backup step may take: a name that is no backup name, whose backup name is free.
    std::vector<std::size_t> backupCandidates() const;
    qint64 between(qint64 lowest, qint64 highest); // both included
    QByteArray randomBytes(qint64 size);
    void note(const QString& step);
    QString describeFailure(const QString& fault) const;

    QString mountPoint_;
    std::vector<Folder> folders_;
    quint64 seed_;
    Service service_;
    std::vector<NamedFile> files_;
    QRandomGenerator random_;
    int nextName_ = 1;
    int restarts_ = 0;
    bool killed_ = false;
    QSet<QString> touched_; // names whose bytes the step changed or moved: read whole after it
    QSet<QString> gone_;    // paths the step renamed away or removed
    std::vector<int> open_; // descriptors a failed step left open
    QStringList steps_;
};
