/*
 * Drives a seeded random sequence of file operations on a mounted volume and mirrors each one in a
 * list of expected files. run() alternates step(), which performs one operation through POSIX
 * calls and updates that list, with checkAll(), which compares the mount, the item store, the
 * cache files, the upload records and the server with it. A step also leaves marks for the next
 * check: names to read whole and paths that must be gone. Each method hands back an empty outcome
 * on success or a sentence that names the fault, and the first fault ends the run. After the last
 * step the refused files are saved again, the service restarts, and the server must hold every
 * name and byte.
 */
#include "tests/Diskmere/NameEditRun.h"

#include "tests/Diskmere/CacheRecord.h"
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/VolumeIo.h"
#include "tests/Diskmere/VolumeRecords.h"
#include "tests/Diskmere/WeightedPick.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using VolumeIo::difference;
using VolumeIo::errnoText;
using VolumeIo::readAt;

namespace {

// Only the Create step looks at this cap. saveWithBackup() may add an entry of its own, so the
// list can grow past eight.
constexpr std::size_t kMostFiles = 8;
// This limits the restarts that step() may pick; the closing restart of run() comes on top, which
// makes three at most.
constexpr int kMostRestarts = 2;
// The limit for content written as a whole file. Files can outgrow it, since writeInPlace() also
// writes past the current end.
constexpr qint64 kLargestWrite = 150000;
// How long the release that the kernel sends after close() returned may take to queue an upload.
constexpr int kUploadWaitMs = 10000;
// How long the uploads still running at the end may take.
constexpr int kUploadSettleMs = 60000;

// The result is a temporary: its constData() stays valid until the end of the full expression, so
// callers use it inside the system call itself and do not store the pointer.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Every byte written, or the errno.
int writeAll(int fd, const QByteArray& data, qint64 offset)
{
    // pwrite() may take less than it was given, so the loop goes on from what was accepted. If
    // 131072 of 150000 bytes are taken, the next call writes the remaining 18928 at offset +
    // 131072. Empty data returns 0 without any call.
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t count = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero sets no errno and would make the loop spin, so it is reported as EIO.
        if (count <= 0)
            return count < 0 ? errno : EIO;
        done += count;
    }
    return 0;
}

// The whole file through a new descriptor (and a little past the size it should have), or the errno.
std::optional<QByteArray> readWhole(const QString& path, qint64 expected, int* failure)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY);
    if (fd < 0) {
        *failure = errno;
        return std::nullopt;
    }
    // The extra 4096 bytes make a file that is too long visible: asking for just the expected size
    // would hide a tail behind the right content.
    const std::optional<QByteArray> bytes = readAt(fd, 0, expected + 4096, failure);
    ::close(fd);
    return bytes;
}

} // namespace

NameEditRun::NameEditRun(QString mountPoint, std::vector<Folder> folders, const std::vector<ServerFile>& files,
                         quint64 seed, Service service)
    : mountPoint_(std::move(mountPoint))
    , folders_(std::move(folders))
    , seed_(seed)
    , service_(std::move(service))
{
    // Seeded files start with their document id and unedited, so the first checks expect no upload
    // for them. Files made during the run start the other way round: no id, an empty model and the
    // edited flag set.
    for (const ServerFile& file : files)
        files_.push_back({file.folder, file.name, file.docid, EditModel(file.bytes), false});
    // Apart from the random edits of the same seed, so that either may change without moving the other.
    const std::array<quint32, 3> seeds{quint32(seed), quint32(seed >> 32), 0x6e616d65};
    // The 64-bit seed goes in as its low and high halves, so seeds that differ only above bit 31
    // still give different runs: 2^32 + 5 becomes 5 and 1.
    random_ = QRandomGenerator(seeds.data(), qsizetype(seeds.size()));
}

// Descriptors are left here only when a step returned early with a fault. closeHeld() takes a
// descriptor off the list before closing it, so none is closed twice.
NameEditRun::~NameEditRun()
{
    for (const int fd : open_)
        ::close(fd);
}

::testing::AssertionResult NameEditRun::run(int steps)
{
    // This entry gets number 0 in the failure text, so a fault in the check before any step is
    // reported as step 0.
    note(QStringLiteral("before: the server files as seeded"));
    Outcome fault = checkAll();
    // The loop ends at the first fault, because later steps would build on a list that no longer
    // describes the volume.
    for (int i = 0; !fault && i < steps; ++i) {
        fault = step();
        if (!fault)
            fault = checkAll();
    }
    // This comes before the last check of the server: a file whose upload was refused exists only
    // on this side, and checkServerAtTheEnd() demands all of them.
    if (!fault)
        fault = saveRefusedFilesAgain();
    if (!fault) {
        // Whatever the run did last, the waiting uploads must carry every edit through a restart.
        fault = restart();
        if (!fault)
            fault = checkAll();
        if (!fault)
            fault = checkServerAtTheEnd();
    }
    if (fault)
        return ::testing::AssertionFailure() << describeFailure(*fault).toStdString();
    return ::testing::AssertionSuccess();
}

// Picks one operation by weight and runs it. A kind whose precondition does not hold gets the
// weight 0. Refuse and UnlockFails keep the weight 1 in any state, so the weights never add up to
// nothing.
NameEditRun::Outcome NameEditRun::step()
{
    const bool any = !files_.empty();
    enum Kind { Create, Write, Rename, Move, SaveOver, SaveWithBackup, Remove, Restart, Refuse, UnlockFails };
    // With three to seven files, a backup candidate and a restart left, the weights add up to 20,
    // of which Write has 4. With no file at all they are Create 10, Restart 1, Refuse 1 and
    // UnlockFails 1.
    const std::pair<Kind, int> weights[] = {
        {Create, files_.size() < kMostFiles ? (any ? 3 : 10) : 0},
        {Write, any ? 4 : 0},
        {Rename, any ? 2 : 0},
        {Move, any ? 2 : 0},
        {SaveOver, any ? 3 : 0},
        {SaveWithBackup, backupCandidates().empty() ? 0 : 2},
        {Remove, files_.size() > 2 ? 1 : 0},
        {Restart, restarts_ < kMostRestarts ? 1 : 0},
        {Refuse, 1},
        {UnlockFails, 1},
    };
    const Kind kind = weightedPick(random_, weights);
    // Drawn even for kinds that do not use it. Every draw moves the generator on, so adding or
    // dropping one changes all later steps of the same seed. With no files the index is 0 and must
    // not be used; the kinds that use it have the weight 0 then.
    const std::size_t index = any ? std::size_t(between(0, qint64(files_.size()) - 1)) : 0;
    switch (kind) {
    case Create:
        return create();
    case Write:
        return writeInPlace(files_[index]);
    case Rename:
        return renameInFolder(files_[index]);
    case Move:
        return moveToOtherFolder(files_[index]);
    case SaveOver:
        return saveOverTemporary(files_[index]);
    case SaveWithBackup: {
        // The same list as the one behind the weight, as nothing changed in between. It is
        // therefore not empty, and the range below is valid.
        const std::vector<std::size_t> candidates = backupCandidates();
        return saveWithBackup(files_[candidates[std::size_t(between(0, qint64(candidates.size()) - 1))]]);
    }
    case Remove:
        return remove(index);
    case Restart:
        return restart();
    case Refuse:
        return refuseNextUpload();
    case UnlockFails:
        return officeEditUnlockFails();
    }
    return std::nullopt;
}

// Only arms the fault; no file is touched and the model stays as it is. The effect shows when a
// later upload runs into it, and checkUploads() then accepts a refused record in place of a
// waiting one.
NameEditRun::Outcome NameEditRun::refuseNextUpload()
{
    // The first two refusals have one chance in four each; the values 2 and 3 both lead to the
    // refusal by object storage.
    switch (between(0, 3)) {
    case 0: // no right to upload, at the first step
        note(QStringLiteral("the server refuses the next upload at its first step (403002)"));
        service_.refuseNext(errorFault(QStringLiteral("file.predupload"), 403002));
        break;
    case 1: // the name, as the server refuses " lead.txt"
        note(QStringLiteral("the server refuses the name of the next upload (400012)"));
        service_.refuseNext(errorFault(QStringLiteral("file.osinitmultiupload"), 400012));
        break;
    default: {
        // Object storage's own 409, no JSON: the upload begins anew once; refused again, its record fails.
        Fault refusal;
        refusal.target = QStringLiteral("object.post");
        refusal.kind = Fault::Kind::RefuseCompletion;
        refusal.times = int(between(1, 2));
        note(QStringLiteral("object storage refuses the next %1 of a multi-part upload (409)")
                 .arg(refusal.times == 1 ? QStringLiteral("completion") : QStringLiteral("two completions")));
        service_.refuseNext(refusal);
    }
    }
    return std::nullopt;
}

NameEditRun::Outcome NameEditRun::officeEditUnlockFails()
{
    // A document the server holds as the model says: its lock is taken at once, and no edit is pending.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i].docid.isEmpty() && !files_[i].edited)
            candidates.push_back(i);
    }
    // Without a candidate the step does nothing and leaves no note, so the numbers in the failure
    // text count notes and not passes of the loop in run().
    if (candidates.empty())
        return std::nullopt;
    const NamedFile& file = files_[candidates[std::size_t(between(0, qint64(candidates.size()) - 1))]];
    note(QStringLiteral("an office program opens %1 and makes its owner file; every unlock fails from now on; it removes "
                        "the owner file and closes %1").arg(file.name));
    // The model is not changed here, so the next checkAll() expects the document with the same
    // name, bytes and id, and no owner file in the listing.
    return service_.officeEditUnlockFails(pathOf(file), pathOf(file.folder, QStringLiteral(".~lock.%1#").arg(file.name)),
                                          file.docid);
}

// Overwrites each file whose upload was refused with the bytes it already has, which must start a
// new upload. The order matters: disarm the refusals, let the running uploads end, check, and only
// then read which records were refused.
NameEditRun::Outcome NameEditRun::saveRefusedFilesAgain()
{
    // A refusal still armed could otherwise hit the very uploads that this method starts.
    service_.clearRefusals();
    // The seed goes into the pattern: with seed 7 it is r7-%, which matches r7-f0.txt but not
    // r70-f0.txt. Records left by runs with other seeds therefore do not hold up the wait.
    const bool settled = TestSupport::waitUntil([&] {
        return VolumeRecords::query(QStringLiteral(
                   "SELECT docName FROM DVFileUpload WHERE status IN (0, 1) AND docName LIKE 'r%1-%'").arg(seed_)).isEmpty();
    }, kUploadSettleMs);
    if (!settled)
        return QStringLiteral("uploads still wait before the refused files are saved again");
    // checkUploads(), called from here, clears the edited flag of each file whose bytes the server
    // holds. The loop below then leaves those alone, even if an old refused record still bears
    // their name.
    if (Outcome fault = checkAll())
        return fault;
    const QStringList refused = VolumeRecords::query(QStringLiteral(
        "SELECT docName || '|' || ifnull(parentDocID, '') FROM DVFileUpload WHERE status = 3 AND docName LIKE 'r%1-%'").arg(seed_));
    for (NamedFile& file : files_) {
        if (!file.edited || !refused.contains(uploadKey(file)))
            continue;
        note(QStringLiteral("save %1 again (its upload was refused): write its bytes over it, close").arg(file.name));
        // O_TRUNC without O_CREAT: the file must still be there, and a missing one is a fault. The
        // bytes are the model's own, so the model needs no change, and the edited flag is already
        // set.
        if (Outcome fault = writeWholeFile(pathOf(file), O_TRUNC, file.model.bytes()))
            return fault;
        touched_ << file.name;
    }
    return checkAll();
}

NameEditRun::Outcome NameEditRun::create()
{
    // Folders are drawn as 0 or 1, and the other one is found as 1 - folder, so the run relies on
    // exactly two folders.
    const int folder = int(between(0, 1));
    const QString name = freshName();
    const QByteArray content = randomBytes(between(1, kLargestWrite));
    note(QStringLiteral("create %1, write %2 bytes").arg(pathOf(folder, name).section(QLatin1Char('/'), -2)).arg(content.size()));
    // Two files in three are closed before anything else happens to them; the rest take the longer
    // path below.
    if (between(0, 2) != 0) {
        note(QStringLiteral("  close"));
        return createWrittenFile(folder, name, content);
    }
    // Still open, the new file is renamed or moved and written on before it is closed, as a download
    // that gets its final name at the end.
    note(QStringLiteral("  (keep it open)"));
    // The name is a fresh one, so O_EXCL turns a file that is already there into a fault.
    const int fd = ::open(encoded(pathOf(folder, name)).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0)
        return QStringLiteral("create failed: ") + errnoText(errno);
    // Listed right after the open, so that an early return on a fault leaves the closing to the
    // destructor.
    open_.push_back(fd);
    if (const int failure = writeAll(fd, content, 0))
        return QStringLiteral("write failed: ") + errnoText(failure);
    // The model starts empty and gets the content as a write, so all of it counts as an edit that
    // the server does not have yet.
    files_.push_back({folder, name, QString(), EditModel(QByteArray()), true});
    // The reference holds only while files_ neither grows nor shrinks. moveUnderName() changes the
    // entry in place, so it may be passed on.
    NamedFile& file = files_.back();
    file.model.write(0, content);
    const int other = between(0, 1) == 0 ? folder : 1 - folder;
    return moveUnderName(file, other, freshName(), fd);
}

// Makes one to three edits through a single descriptor, each mirrored in the model at once. The
// ranges are taken from the model's current size, because the edit before may have changed it.
NameEditRun::Outcome NameEditRun::writeInPlace(NamedFile& file)
{
    note(QStringLiteral("open %1 O_RDWR").arg(file.name));
    const int fd = ::open(encoded(pathOf(file)).constData(), O_RDWR);
    if (fd < 0)
        return QStringLiteral("open failed: ") + errnoText(errno);
    open_.push_back(fd);
    const int edits = int(between(1, 3));
    for (int i = 0; i < edits; ++i) {
        // One edit in four cuts the file to a size between zero and its present one, so
        // ftruncate() does not make it grow here; only writes do.
        if (between(0, 3) == 0) {
            const qint64 size = between(0, file.model.size());
            note(QStringLiteral("  ftruncate to %1").arg(size));
            if (::ftruncate(fd, size) != 0)
                return QStringLiteral("ftruncate failed: ") + errnoText(errno);
            file.model.resize(size);
        } else {
            // The offset may lie up to 1000 bytes past the end. A write at 1200 into a file of 500
            // bytes leaves a gap from 500 to 1199, which must read as zeros.
            if (Outcome fault = writeThrough(fd, file, between(0, file.model.size() + 1000), 70000, QStringLiteral("pwrite")))
                return fault;
        }
    }
    if (Outcome fault = closeHeld(fd, QStringLiteral("close")))
        return fault;
    file.edited = true;
    touched_ << file.name;
    return std::nullopt;
}

NameEditRun::Outcome NameEditRun::renameInFolder(NamedFile& file)
{
    const QString name = freshName();
    int held = -1;
    // Leaves held at -1 unless the file was opened, and moveUnderName() takes a negative
    // descriptor as nothing to write or close.
    if (Outcome fault = maybeHoldOpen(file, &held))
        return fault;
    return moveUnderName(file, file.folder, name, held);
}

NameEditRun::Outcome NameEditRun::moveToOtherFolder(NamedFile& file)
{
    const int other = 1 - file.folder;
    // Half the moves keep the name. That cannot clash, because names are unique over both folders:
    // checkFile() looks items up by name alone.
    const QString name = between(0, 1) == 0 ? file.name : freshName();
    int held = -1;
    if (Outcome fault = maybeHoldOpen(file, &held))
        return fault;
    return moveUnderName(file, other, name, held);
}

// Saves as many programs do: new content into a temporary file of the same folder, then a rename
// over the document. The entry keeps its docid, so the checks expect the server's document to stay
// the same one with new bytes. A reader and the temporary file's descriptor may each stay open
// across the rename.
NameEditRun::Outcome NameEditRun::saveOverTemporary(NamedFile& file)
{
    // The program read the document first and closed it, or holds it open while it saves.
    int reader = -1;
    switch (between(0, 2)) {
    case 0:
        break;
    case 1:
        note(QStringLiteral("read %1 whole, as the program opens it").arg(file.name));
        if (Outcome fault = checkRead(file))
            return fault;
        break;
    default: {
        note(QStringLiteral("open %1 O_RDONLY, read it whole and keep it open").arg(file.name));
        reader = ::open(encoded(pathOf(file)).constData(), O_RDONLY);
        if (reader < 0)
            return QStringLiteral("open failed: ") + errnoText(errno);
        open_.push_back(reader);
        int failure = 0;
        // Read through the descriptor that stays open, not through checkRead(), which would open
        // and close one of its own.
        const std::optional<QByteArray> got = readAt(reader, 0, file.model.size() + 4096, &failure);
        if (!got)
            return QStringLiteral("reading %1 failed: %2").arg(file.name, errnoText(failure));
        if (const QString differs = difference(*got, file.model.bytes()); !differs.isEmpty())
            return QStringLiteral("reading %1 gave %2").arg(file.name, differs);
    }
    }
    const QString temporary = pathOf(file.folder, temporaryName(file.name));
    const QByteArray content = randomBytes(between(1, kLargestWrite));
    // Decides whether the temporary file is still open when it replaces the document, and so
    // whether more bytes can follow through its descriptor afterwards.
    const bool closeFirst = between(0, 1) == 0;
    note(QStringLiteral("write %1 bytes into %2, %3, rename it over %4")
             .arg(content.size())
             .arg(temporary.section(QLatin1Char('/'), -1), closeFirst ? QStringLiteral("close it") : QStringLiteral("keep it open"),
                  file.name));
    const int fd = ::open(encoded(temporary).constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0)
        return QStringLiteral("create failed: ") + errnoText(errno);
    open_.push_back(fd);
    if (const int failure = writeAll(fd, content, 0))
        return QStringLiteral("write failed: ") + errnoText(failure);
    if (closeFirst) {
        if (Outcome fault = closeHeld(fd, {}))
            return fault;
    }
    // rename() replaces the document in one go. renamePath() also marks the temporary name as
    // gone, so the next check fails if it can still be found.
    if (Outcome fault = renamePath(temporary, pathOf(file)))
        return fault;
    // Emptied and written instead of replaced by a new EditModel(content): a model built from
    // bytes is what this class uses for content that the server already holds.
    file.model.resize(0);
    file.model.write(0, content);
    file.edited = true;
    touched_ << file.name;
    // Closed only after the rename, so the descriptor of the old content outlives the replacement
    // of its name.
    if (reader >= 0) {
        if (Outcome fault = closeHeld(reader, QStringLiteral("close the descriptor that read the document")))
            return fault;
    }
    if (closeFirst)
        return std::nullopt;
    // The offset is at most the file's size, so this write changes or extends the new content
    // without leaving a gap.
    if (between(0, 1) == 0) {
        // The program writes on through the descriptor it still holds: the bytes are the document's now.
        if (Outcome fault = writeThrough(fd, file, between(0, file.model.size()), 20000,
                                         QStringLiteral("pwrite through the open temporary file,")))
            return fault;
    }
    return closeHeld(fd, QStringLiteral("close the temporary file's descriptor"));
}

// Saves as editors with backup files do: the document is renamed to its name plus a tilde, then
// the content is written under the old name. Between the two the whole state is checked once. What
// the first rename does to the model depends on whether the file has a docid.
NameEditRun::Outcome NameEditRun::saveWithBackup(NamedFile& file)
{
    // A copy, because the entry's name may change below while the old name is still needed.
    const QString name = file.name;
    const QString backup = name + QLatin1Char('~');
    note(QStringLiteral("rename %1 to %2").arg(name, backup));
    if (Outcome fault = renamePath(pathOf(file), pathOf(file.folder, backup)))
        return fault;
    // A document of the server keeps its name under a backup name (which is never synchronised): the
    // server and the store stay as they are. A file the server has not met yet is renamed in the store.
    const bool keptItsName = !file.docid.isEmpty();
    // For a document with an id the entry stays as it is. Its old path is marked as gone all the
    // same, but checkGone() skips paths that the model still lists.
    if (!keptItsName)
        file.name = backup;
    touched_ << file.name;
    if (Outcome fault = checkAll())
        return fault;
    // Copied before the list can grow: the push_back below may move the entries, and the reference
    // to the file would then dangle.
    const int folder = file.folder;
    // The answer from before checkAll() is used on purpose: that check may have given the file its
    // docid in the meantime, while its entry already bears the backup name.
    if (!keptItsName && between(0, 1) == 0) {
        note(QStringLiteral("rename %1 back to %2").arg(backup, name));
        if (Outcome fault = renamePath(pathOf(folder, backup), pathOf(folder, name)))
            return fault;
        file.name = name;
        touched_ << name;
        return std::nullopt;
    }
    // The editor writes the new content under the name, as a file it creates (or finds there).
    const QByteArray content = randomBytes(between(1, kLargestWrite));
    note(QStringLiteral("write %1 bytes into %2 opened O_CREAT|O_TRUNC, close").arg(content.size()).arg(name));
    // O_CREAT and O_TRUNC without O_EXCL fit both cases: the name is free if the rename took it
    // away, and still there if the document kept it.
    if (Outcome fault = writeWholeFile(pathOf(folder, name), O_CREAT | O_TRUNC, content))
        return fault;
    // Finds the entry of a document that kept its name, which then gets new bytes under its old
    // id. After a real rename nothing is found and a second entry is added: r7-f3.odt~ stays in
    // the list and r7-f3.odt joins it.
    NamedFile* written = fileNamed(folder, name);
    if (!written) {
        files_.push_back({folder, name, QString(), EditModel(QByteArray()), true});
        written = &files_.back();
    }
    written->model.resize(0);
    written->model.write(0, content);
    written->edited = true;
    touched_ << name;
    return std::nullopt;
}

// Unlinks a file, sometimes while a descriptor to it is open, and takes it out of the model. Its
// upload record must vanish too, since checkUploads() accepts no waiting upload for a name outside
// the list.
NameEditRun::Outcome NameEditRun::remove(std::size_t index)
{
    NamedFile& file = files_[index];
    int held = -1;
    // This must come before the unlink, as the file cannot be opened by its name afterwards.
    if (Outcome fault = maybeHoldOpen(file, &held))
        return fault;
    note(QStringLiteral("remove %1").arg(file.name));
    if (::unlink(encoded(pathOf(file)).constData()) != 0)
        return QStringLiteral("unlink failed: ") + errnoText(errno);
    gone_ << pathOf(file);
    if (held >= 0) {
        // A program still holding the removed file may write on: nothing of it comes back or waits.
        note(QStringLiteral("  pwrite through the descriptor of the removed file, close it"));
        const QByteArray more = randomBytes(between(1, 20000));
        // The result is kept and judged only after the close, so the descriptor is given back
        // whatever the write did.
        const int failure = writeAll(held, more, between(0, file.model.size()));
        if (Outcome fault = closeHeld(held, {}))
            return fault;
        if (failure != 0 && failure != ENOENT && failure != EIO)
            return QStringLiteral("pwrite failed with %1 where it should succeed or ENOENT or EIO").arg(errnoText(failure));
    }
    // Folder and name are copied first, because erase() moves the later entries down and the
    // reference would then no longer mean this file.
    const int folder = file.folder;
    const QString name = file.name;
    files_.erase(files_.begin() + qsizetype(index));
    // The name is used again only if nothing held the file open, and then in one case of four.
    if (held >= 0 || between(0, 3) != 0)
        return std::nullopt;
    // Saved by removing the old file and writing a new one under its name: a new file for the server.
    const QByteArray content = randomBytes(between(1, kLargestWrite));
    note(QStringLiteral("create %1 again, write %2 bytes, close").arg(name).arg(content.size()));
    // The new entry has no docid, so the checks treat it as unknown to the server. checkGone()
    // leaves its path out, as the model lists it again.
    return createWrittenFile(folder, name, content);
}

NameEditRun::Outcome NameEditRun::restart()
{
    // One kill a run at most, where the fixture can kill: the rest are clean quits.
    const bool kill = !killed_ && between(0, 1) == 0;
    // Clearing the cache is combined only with a clean quit; after a kill the cache stays as it
    // was.
    const bool clearCache = !kill && between(0, 1) == 0;
    note(kill ? QStringLiteral("kill -9 the service, mount again")
              : QStringLiteral("quit the service %1, mount again").arg(clearCache ? QStringLiteral("clearing its cache")
                                                                                  : QStringLiteral("keeping its cache")));
    ++restarts_;
    killed_ = killed_ || kill;
    // A step closes whatever it opened before it reports success, so no descriptor of this run is
    // open across the restart.
    if (!service_.restart(kill, clearCache))
        return QStringLiteral("the volume did not come back");
    // Marks every file, so that the next check reads each one whole and looks into its cache file.
    for (const NamedFile& file : files_)
        touched_ << file.name;
    return std::nullopt;
}

// Compares everything with the model, from the cheapest and most urgent to the slowest.
// checkUploads() is last also because it changes the model: it takes over document ids and clears
// edited flags, which the next round of checks then relies on.
NameEditRun::Outcome NameEditRun::checkAll()
{
    // The names first, before any wait: the kernel must not answer from a stale cache.
    if (Outcome fault = checkGone())
        return fault;
    for (int folder = 0; folder < int(folders_.size()); ++folder) {
        if (Outcome fault = checkListing(folder))
            return fault;
    }
    for (const NamedFile& file : files_) {
        // A file that the last step touched is read whole; any other has one chance in four.
        // Reading each file every time would fill the whole cache and leave no partly cached files
        // to test.
        if (Outcome fault = checkFile(file, touched_.contains(file.name) || between(0, 3) == 0))
            return fault;
    }
    // Cleared only after all files were looked at. A fault returns earlier, but then the run is
    // over anyway.
    touched_.clear();
    return checkUploads();
}

// Compares sorted lists, not sets, so a name listed twice is a fault as well as a missing name or
// a temporary file left behind.
NameEditRun::Outcome NameEditRun::checkListing(int folder)
{
    QStringList expected;
    for (const NamedFile& file : files_) {
        if (file.folder == folder)
            expected << file.name;
    }
    expected.sort();
    QStringList got = service_.listing(folders_[std::size_t(folder)].relative);
    got.sort();
    if (got != expected)
        return QStringLiteral("%1 lists [%2] where [%3] was expected")
            .arg(folders_[std::size_t(folder)].relative, got.join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")));
    return std::nullopt;
}

NameEditRun::Outcome NameEditRun::checkGone()
{
    // A name the step renamed away or removed is gone at once, unless the model says it is there again.
    QSet<QString> there;
    for (const NamedFile& file : files_)
        there << pathOf(file);
    // Takes the paths and empties the list in one go, so each path is looked up once after the
    // step that marked it.
    const QSet<QString> gone = std::exchange(gone_, {});
    for (const QString& path : gone) {
        struct stat st = {};
        if (there.contains(path))
            continue;
        if (::stat(encoded(path).constData(), &st) == 0)
            return QStringLiteral("%1 is still there, %2 bytes long").arg(path.section(QLatin1Char('/'), -2)).arg(st.st_size);
        // Only ENOENT proves that the name is gone; any other error says nothing about it and
        // counts as a fault.
        if (errno != ENOENT)
            return QStringLiteral("stat %1 failed with %2 where ENOENT was expected").arg(path.section(QLatin1Char('/'), -2), errnoText(errno));
    }
    return std::nullopt;
}

// Checks one file from the outside in: size, bytes, item record, place on the server, cache file.
// The flag hides the free function of the same name within this method, so the read goes through
// checkRead().
NameEditRun::Outcome NameEditRun::checkFile(const NamedFile& file, bool readWhole)
{
    struct stat st = {};
    if (::stat(encoded(pathOf(file)).constData(), &st) != 0)
        return QStringLiteral("stat %1 failed: %2").arg(file.name, errnoText(errno));
    if (st.st_size != file.model.size())
        return QStringLiteral("%1 shows the size %2 where %3 was expected").arg(file.name).arg(st.st_size).arg(file.model.size());
    if (readWhole) {
        if (Outcome fault = checkRead(file))
            return fault;
    }
    // The prefix gives an item without an identifier a visible row. A file unknown to the server
    // yields the one row "id ", while a missing item yields no row at all.
    const QStringList identifiers = VolumeRecords::query(
        QStringLiteral("SELECT 'id ' || ifnull(identifier, '') FROM DVItem WHERE entity = 'DVItem' AND name = '%1'").arg(file.name));
    // A file the server has not met yet gets its document id while its first upload runs.
    const bool idWhileUploading = file.docid.isEmpty() && identifiers.size() == 1;
    // A known document must have exactly one item with exactly its id. A file without a docid may
    // have any id, but still just one item, so two items of one name fail in both cases.
    if (identifiers != QStringList{QStringLiteral("id ") + file.docid} && !idWhileUploading)
        return QStringLiteral("the store holds [%1] as the document ids of %2 where [%3] was expected")
            .arg(identifiers.join(QStringLiteral(", ")), file.name, file.docid);
    // Name and folder on the server must fit even while new bytes still wait for their upload, so
    // a rename or move may not lag behind with the edit.
    if (!file.docid.isEmpty()) {
        const auto place = service_.serverPlace(file.docid);
        const std::pair<QString, QString> expected{file.name, folders_[std::size_t(file.folder)].docid};
        if (!place || *place != expected)
            return QStringLiteral("the server document %1 of %2 is %3 where it should be %2 in %4")
                .arg(file.docid, file.name, place ? place->first + QStringLiteral(" in ") + place->second : QStringLiteral("gone"),
                     expected.second);
    }
    // The cache file, where it must hold the bytes: after an edit, or once the whole file was read.
    if (!file.edited && !readWhole)
        return std::nullopt;
    // Looked up after the read above, which is what brings the missing blocks of an unedited file
    // into the cache.
    const std::optional<CacheRecord> record = CacheRecord::ofFileNamed(file.name);
    if (!record)
        return QStringLiteral("the item store holds no single item named %1").arg(file.name);
    const QByteArray bitmap = record->bitmapPath.isEmpty() ? QByteArray() : TestSupport::readFile(record->bitmapPath);
    // Tested apart from the content, so that a missing cache file gets a message of its own.
    if (!QFileInfo(record->backupPath).isFile())
        return QStringLiteral("the cache file %1 of %2 is missing").arg(record->backupPath, file.name);
    // Blocks that the bitmap does not show as present are filled from the server's bytes in the
    // model before comparing. A partly filled cache file is therefore fine, as long as the
    // combination gives the document's full content.
    const QString differs = difference(file.model.uploadedFrom(TestSupport::readFile(record->backupPath), bitmap), file.model.bytes());
    if (!differs.isEmpty())
        return QStringLiteral("the cache file of %1 with the server's bytes in its missing blocks holds %2").arg(file.name, differs);
    return std::nullopt;
}

// Reads through a descriptor of its own and reports the first of two faults: a failed read, or
// bytes that differ from the model.
NameEditRun::Outcome NameEditRun::checkRead(const NamedFile& file)
{
    int failure = 0;
    const std::optional<QByteArray> got = readWhole(pathOf(file), file.model.size(), &failure);
    if (!got)
        return QStringLiteral("reading %1 failed: %2").arg(file.name, errnoText(failure));
    const QString differs = difference(*got, file.model.bytes());
    if (!differs.isEmpty())
        return QStringLiteral("reading %1 gave %2").arg(file.name, differs);
    return std::nullopt;
}

// Has the same form as the SQL expression docName || '|' || parentDocID, so keys and rows can be
// compared as strings: r7-f3.txt in a folder with the id F1 gives r7-f3.txt|F1. Change both
// together.
QString NameEditRun::uploadKey(const NamedFile& file) const
{
    return file.name + QLatin1Char('|') + folders_[std::size_t(file.folder)].docid;
}

// Gives the id of the server's document if folder, name and bytes all fit, otherwise nothing. A
// file without a docid accepts any id, which is how the run learns the id of a newly uploaded
// file.
std::optional<QString> NameEditRun::serverHolds(const NamedFile& file) const
{
    const auto document = service_.serverFile(folders_[std::size_t(file.folder)].docid, file.name);
    if (!document || (!file.docid.isEmpty() && document->first != file.docid) || document->second != file.model.bytes())
        return std::nullopt;
    return document->first;
}

NameEditRun::Outcome NameEditRun::checkUploads()
{
    // Each edited name has an upload waiting or running under its name and folder, or the server's
    // document of that name holds the edit already; no upload waits for any other name (the names of
    // the other seeds' runs left aside).
    QSet<QString> edited;
    // Collected once before the wait, as the files do not change while the lambda below polls.
    for (const NamedFile& file : files_) {
        if (file.edited)
            edited << uploadKey(file);
    }
    QSet<QString> pending;
    QSet<QString> refused;
    QStringList unexplained;
    // Records and server are asked one after the other, so a record that changes state in between
    // can look unexplained for a moment. Polling again settles that. The sets keep the values of
    // the last poll and are used after the wait.
    const bool matched = TestSupport::waitUntil([&] {
        const QStringList failedRows = VolumeRecords::query(QStringLiteral(
            "SELECT docName || '|' || ifnull(parentDocID, '') FROM DVFileUpload WHERE status = 3 AND docName LIKE 'r%1-%'").arg(seed_));
        refused = QSet<QString>(failedRows.cbegin(), failedRows.cend());
        // Leaves out only names in the pattern of another seed. With seed 7, r8-f0.txt is ignored,
        // while r7-f0.txt and a stray luABCDEF.tmp both count, so an upload left over from a
        // temporary file is noticed.
        const QStringList rows = VolumeRecords::query(QStringLiteral(
            "SELECT docName || '|' || ifnull(parentDocID, '') FROM DVFileUpload WHERE status IN (0, 1) "
            "AND NOT (docName GLOB 'r[0-9]*-*' AND docName NOT LIKE 'r%1-%')").arg(seed_));
        pending = QSet<QString>(rows.cbegin(), rows.cend());
        // Started afresh in each poll, so that the failure text tells the last state and not a
        // passing one.
        unexplained.clear();
        for (const QString& key : rows) {
            if (!edited.contains(key))
                unexplained << QStringLiteral("an upload waits for %1").arg(key);
        }
        // Equal keys fall together in the set: two rows for one name and folder leave a set of
        // one, and the sizes differ.
        if (rows.size() != pending.size())
            unexplained << QStringLiteral("two uploads wait for one name: [%1]").arg(rows.join(QStringLiteral(", ")));
        for (const NamedFile& file : files_) {
            // The server is asked last, only for an edit that has neither a waiting nor a refused
            // record.
            if (file.edited && !pending.contains(uploadKey(file)) && !refused.contains(uploadKey(file)) && !serverHolds(file))
                unexplained << QStringLiteral("no upload waits for %1, none was refused and the server does not hold its bytes")
                                   .arg(uploadKey(file));
        }
        return unexplained.isEmpty();
    }, kUploadWaitMs);
    if (!matched) {
        // Here without a filter on the status, so the message also shows records that neither
        // query above selects.
        const QStringList states = VolumeRecords::query(QStringLiteral(
            "SELECT docName || '|' || ifnull(parentDocID, '') || '|' || status || '|' || needUpload FROM DVFileUpload "
            "WHERE docName LIKE 'r%1-%'").arg(seed_));
        return QStringLiteral("%1 (the upload records, name|folder|status|needUpload: [%2])")
            .arg(unexplained.join(QStringLiteral("; ")), states.join(QStringLiteral(", ")));
    }
    // An edit the server holds and no upload waits for is the server's content from now on.
    for (NamedFile& file : files_) {
        // A refused record does not settle the matter alone: if the server holds the bytes all the
        // same, the edit is taken over as done.
        if (!file.edited || pending.contains(uploadKey(file)) || (refused.contains(uploadKey(file)) && !serverHolds(file)))
            continue;
        // Asked again because the poll kept only a yes or no, and the id is needed here.
        const std::optional<QString> docid = serverHolds(file);
        if (!docid)
            return QStringLiteral("the server's document of %1 changed again while no upload ran").arg(file.name);
        file.docid = *docid;
        // The current bytes become the server's content in a new model, from which later checks
        // fill the blocks missing in the cache.
        file.model = EditModel(file.model.bytes());
        file.edited = false;
    }
    return checkFolderStates();
}

NameEditRun::Outcome NameEditRun::checkFolderStates()
{
    // Pending: waiting, running or paused (an edit of a file still open too). The folder follows at the
    // end of each change, a moment after its record.
    for (const Folder& folder : folders_) {
        QStringList rows;
        const bool agrees = TestSupport::waitUntil([&] {
            rows = VolumeRecords::query(QStringLiteral(
                "SELECT d.syncState || '|' || (SELECT count(*) FROM DVFileUpload u JOIN DVItem f ON u.dvItem = f.id "
                "WHERE f.parent = d.id AND u.status IN (0, 1)) "
                "FROM DVItem d WHERE d.identifier = '%1'").arg(folder.docid));
            const QString row = rows.value(0);
            // Only the pair 2|0 is a fault: 2|1 has something pending, and 0|0 claims no transfer.
            // A folder with no item, or with more than one, fails too. Something pending below a
            // folder in another state is accepted.
            return rows.size() == 1 && !(row.section(QLatin1Char('|'), 0, 0) == QLatin1String("2") && row.section(QLatin1Char('|'), 1, 1) == QLatin1String("0"));
        }, kUploadWaitMs);
        if (!agrees)
            return QStringLiteral("%1 is in transfer with nothing pending below it (state|pending: [%2])")
                .arg(folder.relative, rows.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

// Demands that nothing is left to upload and that the server agrees with the model in full,
// including files that this run did not edit.
NameEditRun::Outcome NameEditRun::checkServerAtTheEnd()
{
    note(QStringLiteral("at the end: once no upload waits, the server holds every name and byte of the model"));
    QStringList waiting;
    const bool settled = TestSupport::waitUntil([&] {
        waiting = VolumeRecords::query(QStringLiteral(
            "SELECT docName FROM DVFileUpload WHERE status IN (0, 1) AND docName LIKE 'r%1-%'").arg(seed_));
        return waiting.isEmpty();
    }, kUploadSettleMs);
    if (!settled)
        return QStringLiteral("uploads still wait for [%1]").arg(waiting.join(QStringLiteral(", ")));
    // Run after the wait, so that finished uploads are taken over and their files have ids before
    // the server is compared.
    if (Outcome fault = checkAll())
        return fault;
    for (int folder = 0; folder < int(folders_.size()); ++folder) {
        QStringList expected;
        for (const NamedFile& file : files_) {
            if (file.folder == folder)
                expected << file.name;
        }
        expected.sort();
        // Compared as whole lists, which also finds documents that should not exist, such as a
        // removed file or a temporary one that was uploaded.
        QStringList got = service_.serverNames(folders_[std::size_t(folder)].docid);
        got.sort();
        if (got != expected)
            return QStringLiteral("the server folder of %1 holds [%2] where [%3] was expected")
                .arg(folders_[std::size_t(folder)].relative, got.join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")));
    }
    for (const NamedFile& file : files_) {
        const auto document = service_.serverFile(folders_[std::size_t(file.folder)].docid, file.name);
        if (!document)
            return QStringLiteral("the server holds no document %1").arg(file.name);
        if (ServerDocuments::md5Of(document->second) != ServerDocuments::md5Of(file.model.bytes()))
            return QStringLiteral("the server's document %1 holds %2").arg(file.name, difference(document->second, file.model.bytes()));
    }
    return std::nullopt;
}

// Renames within a folder or moves to the other one, then writes through the held descriptor if
// there is one. The edited flag is not set by the rename itself. If it was set before, the upload
// must now wait under the new name and folder, as uploadKey() is built from the changed entry.
NameEditRun::Outcome NameEditRun::moveUnderName(NamedFile& file, int folder, const QString& name, int held)
{
    note(QStringLiteral("%1 %2 to %3%4")
             .arg(folder == file.folder ? QStringLiteral("rename") : QStringLiteral("move"), file.name,
                  pathOf(folder, name).section(QLatin1Char('/'), -2), held >= 0 ? QStringLiteral(" while open") : QString()));
    // Whatever its upload does, the file goes (an upload in flight follows it).
    if (::rename(encoded(pathOf(file)).constData(), encoded(pathOf(folder, name)).constData()) != 0)
        return QStringLiteral("rename failed: ") + errnoText(errno);
    // The old path must be noted before folder and name change, because pathOf() builds it from
    // the entry.
    gone_ << pathOf(file);
    file.folder = folder;
    file.name = name;
    touched_ << name;
    return writeAndCloseHeld(held, file);
}

NameEditRun::Outcome NameEditRun::maybeHoldOpen(const NamedFile& file, int* held)
{
    // Two times in three nothing is opened and the caller's value is left alone, so callers start
    // with -1.
    if (between(0, 2) != 0)
        return std::nullopt;
    note(QStringLiteral("open %1 O_RDWR and keep it open").arg(file.name));
    *held = ::open(encoded(pathOf(file)).constData(), O_RDWR);
    if (*held < 0)
        return QStringLiteral("open failed: ") + errnoText(errno);
    open_.push_back(*held);
    return std::nullopt;
}

// Does nothing for a negative descriptor, so callers need not ask whether the file was held open.
NameEditRun::Outcome NameEditRun::writeAndCloseHeld(int held, NamedFile& file)
{
    if (held < 0)
        return std::nullopt;
    // The program writes on under the new name through the descriptor it opened under the old one.
    if (Outcome fault = writeThrough(held, file, between(0, file.model.size()), 20000, QStringLiteral("pwrite through it,")))
        return fault;
    file.edited = true;
    return closeHeld(held, QStringLiteral("close it"));
}

// A new file written whole and closed, and its entry in the model.
NameEditRun::Outcome NameEditRun::createWrittenFile(int folder, const QString& name, const QByteArray& content)
{
    // O_EXCL makes an existing file a fault, also when remove() reuses a name: the old file must
    // really be gone. The model gets its entry only once the file is written and closed.
    if (Outcome fault = writeWholeFile(pathOf(folder, name), O_CREAT | O_EXCL, content))
        return fault;
    files_.push_back({folder, name, QString(), EditModel(QByteArray()), true});
    files_.back().model.write(0, content);
    touched_ << name;
    return std::nullopt;
}

// The descriptor is not put on the list of open ones, because it is closed here on every path. The
// mode 0644 matters only if the flags contain O_CREAT.
NameEditRun::Outcome NameEditRun::writeWholeFile(const QString& path, int flags, const QByteArray& content)
{
    const int fd = ::open(encoded(path).constData(), O_WRONLY | flags, 0644);
    if (fd < 0)
        return QStringLiteral("create failed: ") + errnoText(errno);
    const int failure = writeAll(fd, content, 0);
    // The file is closed even if writing failed, but the error of the write is then the one
    // reported, as it came first.
    if (::close(fd) != 0 && failure == 0)
        return QStringLiteral("close failed: ") + errnoText(errno);
    if (failure != 0)
        return QStringLiteral("write failed: ") + errnoText(failure);
    return std::nullopt;
}

NameEditRun::Outcome NameEditRun::writeThrough(int fd, NamedFile& file, qint64 offset, qint64 longest, const QString& what)
{
    const QByteArray data = randomBytes(between(1, longest));
    note(QStringLiteral("  %1 offset %2 length %3").arg(what).arg(offset).arg(data.size()));
    if (const int failure = writeAll(fd, data, offset))
        return QStringLiteral("pwrite failed: ") + errnoText(failure);
    // The model changes only after all bytes were accepted.
    file.model.write(offset, data);
    return std::nullopt;
}

// The descriptor must be on the list, since erase() needs a valid position. An empty text closes
// without a note, for callers that have already described the close.
NameEditRun::Outcome NameEditRun::closeHeld(int fd, const QString& what)
{
    if (!what.isEmpty())
        note(QStringLiteral("  ") + what);
    // Taken off the list before the close, so that the destructor does not close the number again,
    // even if close() reports an error.
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    if (::close(fd) != 0)
        return QStringLiteral("close failed: ") + errnoText(errno);
    return std::nullopt;
}

// Marks only the old path as gone and changes no entry; callers bring the model up to date
// themselves, as a save over a document and a backup need different changes.
NameEditRun::Outcome NameEditRun::renamePath(const QString& from, const QString& to)
{
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        return QStringLiteral("rename failed: ") + errnoText(errno);
    gone_ << from;
    return std::nullopt;
}

QString NameEditRun::pathOf(int folder, const QString& name) const
{
    return mountPoint_ + QLatin1Char('/') + folders_[std::size_t(folder)].relative + QLatin1Char('/') + name;
}

// The counter only goes up, so no name comes twice in a run. With seed 42 and the counter at 5 the
// name may be r42-f5.odt. The checks find this run's upload records by the part before the first
// dash.
QString NameEditRun::freshName()
{
    static const char* const kExtensions[] = {".txt", ".odt", ".bin"};
    return QStringLiteral("r%1-f%2%3").arg(seed_).arg(nextName_++).arg(QLatin1String(kExtensions[between(0, 2)]));
}

QString NameEditRun::temporaryName(const QString& target)
{
    QString letters;
    // Six letters from A to Z, so a name of the third kind looks like r42-f5.odt.QWERTY and
    // matches the seed's pattern in the queries, which the other two kinds do not.
    for (int i = 0; i < 6; ++i)
        letters += QChar(char('A' + between(0, 25)));
    switch (between(0, 2)) {
    case 0: // gio and GLib programs
        return QStringLiteral(".goutputstream-") + letters;
    case 1: // LibreOffice
        return QStringLiteral("lu") + letters + QStringLiteral(".tmp");
    default: // Qt's QSaveFile: a normal name, so a new server file until the rename
        return target + QLatin1Char('.') + letters;
    }
}

std::vector<std::size_t> NameEditRun::backupCandidates() const
{
    // A backup name is never taken twice: an editor's backup put over an older one would be a take-over,
    // and the name under it (a backup name too) would make a file that stays on this machine.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const QString& name = files_[i].name;
        // Looks in both folders, because checkFile() finds items by name alone. If a.txt and
        // a.txt~ are both listed, neither is a candidate: the first has its backup name taken, the
        // second is a backup name.
        const bool backupTaken = std::any_of(files_.cbegin(), files_.cend(), [&](const NamedFile& other) {
            return other.name == name + QLatin1Char('~');
        });
        if (!name.endsWith(QLatin1Char('~')) && !backupTaken)
            candidates.push_back(i);
    }
    return candidates;
}

// The pointer is valid until files_ grows or loses an entry.
NameEditRun::NamedFile* NameEditRun::fileNamed(int folder, const QString& name)
{
    for (NamedFile& file : files_) {
        if (file.folder == folder && file.name == name)
            return &file;
    }
    return nullptr;
}

// Both ends are included, while bounded() leaves out its upper end, hence the + 1. between(0, 2)
// gives 0, 1 or 2, and between(0, 0) gives 0.
qint64 NameEditRun::between(qint64 lowest, qint64 highest)
{
    return random_.bounded(lowest, highest + 1);
}

QByteArray NameEditRun::randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Each byte takes a draw, so the length of the content also decides where the generator stands
    // for the steps that follow.
    for (char& byte : bytes)
        byte = char(random_.bounded(256));
    return bytes;
}

// Most notes are written before the action they describe, so the last one usually tells what was
// being tried when a fault came up.
void NameEditRun::note(const QString& step)
{
    steps_ << step;
}

QString NameEditRun::describeFailure(const QString& fault) const
{
    QString text = QStringLiteral("seed %1 (replay with DORVANE_RANDOM_EDITS_SEED=%1), over %2 and %3:\n")
                       .arg(seed_)
                       .arg(folders_.front().relative, folders_.back().relative);
    // The number is that of the last note, counted from 0. The fault text is inserted last, so a
    // percent sign in it is not taken for a placeholder.
    text += QStringLiteral("step %1 failed: %2\nthe steps:\n").arg(steps_.size() - 1).arg(fault);
    for (qsizetype i = 0; i < steps_.size(); ++i)
        text += QStringLiteral("  %1. %2\n").arg(i).arg(steps_.at(i));
    return text;
}
