/*
 * Takes one file of the mounted volume through a seeded random sequence of opens, reads, writes,
 * size changes, preallocations and closes, and applies each change that succeeds to an in-memory
 * model of the bytes. The system calls come first and the model follows, so any later disagreement
 * is a fault of the volume. Steps report through Outcome, where empty means no fault, and the
 * first fault ends the run with the list of noted steps. Random choices share one generator, so
 * adding, dropping or reordering a draw changes what an existing seed replays. After the steps,
 * the checks go from the cache file through the mount to the server's document.
 */
#include "tests/Diskmere/RandomEditRun.h"

#include "tests/Diskmere/CacheRecord.h"
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/VolumeIo.h"
#include "tests/Diskmere/VolumeRecords.h"
#include "tests/Diskmere/WeightedPick.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using VolumeIo::difference;
using VolumeIo::errnoText;
using VolumeIo::readAt;

namespace {

constexpr qint64 kBlock = EditModel::kBlockSize;
// The file never grows past this, so that a run stays quick.
constexpr qint64 kLargestFile = 3 * 1024 * 1024;
// At this count the weight of Open drops to zero in step(), so the list of descriptors never grows
// longer.
constexpr std::size_t kMostDescriptors = 3;
// How long the uploads still running at the end may take: a few files of up to 3 MiB on loopback.
constexpr int kUploadSettleMs = 60000;

struct OpenMode {
    int flags;
    const char* name;
};
const OpenMode kOpenModes[] = {
    {O_RDONLY, "O_RDONLY"}, {O_WRONLY, "O_WRONLY"}, {O_RDWR, "O_RDWR"}, {O_RDWR | O_TRUNC, "O_RDWR|O_TRUNC"}};

// Preallocation only reserves space; the modes that would change the content are refused.
struct PreallocationMode {
    int mode;
    const char* name;
    // False means that the call must fail with EOPNOTSUPP; success or any other errno is then a
    // fault.
    bool allowed;
};
const PreallocationMode kPreallocationModes[] = {
    {0, "0", true},
    {FALLOC_FL_KEEP_SIZE, "KEEP_SIZE", true},
    {FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, "PUNCH_HOLE|KEEP_SIZE", false},
    {FALLOC_FL_ZERO_RANGE, "ZERO_RANGE", false},
    {FALLOC_FL_COLLAPSE_RANGE, "COLLAPSE_RANGE", false},
    {FALLOC_FL_INSERT_RANGE, "INSERT_RANGE", false},
};

// A record without a bitmap path gives an empty array, which callers hand on as it is.
QByteArray bitmapOf(const CacheRecord& record)
{
    return record.bitmapPath.isEmpty() ? QByteArray() : TestSupport::readFile(record.bitmapPath);
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// serverSize_ must be declared ahead of model_, into which the bytes are moved.
RandomEditRun::RandomEditRun(QString filePath, QString itemName, QByteArray server, ReadBefore readBefore, quint64 seed,
                             ServerContent serverContent)
    : filePath_(std::move(filePath))
    , itemName_(std::move(itemName))
    , readBefore_(readBefore)
    , seed_(seed)
    , serverSize_(server.size())
    , model_(std::move(server))
    , serverContent_(std::move(serverContent))
{
    // Each file has a sequence of its own, the same for the same seed whatever the other files do.
    const QByteArray name = itemName_.toUtf8();
    // The 64-bit seed goes in as its low and high halves, with a checksum of the name as the third
    // word. Seed 4294967298 (2^32 + 2), for example, gives 2, 1 and the checksum.
    const std::array<quint32, 3> seeds{quint32(seed), quint32(seed >> 32), qChecksum(name)};
    random_ = QRandomGenerator(seeds.data(), qsizetype(seeds.size()));
}

// Only a run that stopped at a fault leaves descriptors here, since closeAll() empties the list
// otherwise. Errors of these closes are ignored because the fault is already reported.
RandomEditRun::~RandomEditRun()
{
    for (const Descriptor& descriptor : descriptors_)
        ::close(descriptor.fd);
}

::testing::AssertionResult RandomEditRun::run(int steps)
{
    Outcome fault = readFirst();
    for (int i = 0; !fault && i < steps; ++i) {
        fault = step();
        // The size is compared after every step, also after one that should not have changed it,
        // such as a read or a refused preallocation.
        if (!fault)
            fault = checkSize();
    }
    if (!fault)
        fault = closeAll();
    // This check is needed even though each close makes it too: the last step may have been a
    // truncation by path with no descriptor open, and then closeAll() checks nothing.
    if (!fault) {
        note(QStringLiteral("at the end: the cache file and a whole read through the volume"));
        fault = checkCacheFile();
    }
    // Comes after the check of the cache file because a whole read fetches the missing blocks, and
    // the check before it should still see them missing.
    if (!fault)
        fault = checkReadingBack();
    if (!fault)
        fault = checkServerDocument();
    if (fault)
        return ::testing::AssertionFailure() << describeFailure(*fault).toStdString();
    return ::testing::AssertionSuccess();
}

RandomEditRun::Outcome RandomEditRun::readFirst()
{
    if (readBefore_ == ReadBefore::Nothing) {
        note(QStringLiteral("before: the file was never read"));
        return std::nullopt;
    }
    qint64 offset = 0;
    qint64 length = model_.size();
    // The range is cut at the end of the file: with 150000 bytes, offset 100000 and a drawn length
    // of 80000, 50000 bytes are read. The file must not be empty here, as the offset is drawn from
    // 0 to size - 1.
    if (readBefore_ == ReadBefore::Part) {
        offset = between(0, model_.size() - 1);
        length = std::min(between(1, 100000), model_.size() - offset);
    }
    note(QStringLiteral("before: read %1 bytes at offset %2 through a descriptor closed again").arg(length).arg(offset));
    return checkReadThroughNewDescriptor(offset, length);
}

RandomEditRun::Outcome RandomEditRun::step()
{
    const bool any = !descriptors_.empty();
    // These two calls only ask whether a descriptor fits, but they draw from the generator as
    // well, so they belong to the sequence a seed stands for.
    const bool readable = anyDescriptor(false) >= 0;
    const bool writable = anyDescriptor(true) >= 0;
    enum Kind { Open, Read, Write, Truncate, TruncateByPath, Preallocate, Close };
    // How often each step comes, among those that can be taken now.
    const std::pair<Kind, int> weights[] = {
        {Open, descriptors_.size() < kMostDescriptors ? (any ? 3 : 10) : 0},
        {Read, readable ? 6 : 0},
        {Write, writable ? 6 : 0},
        {Truncate, writable ? 2 : 0},
        {TruncateByPath, 1},
        {Preallocate, writable ? 2 : 0},
        {Close, any ? 2 : 0},
    };
    // With nothing open only Open (10) and TruncateByPath (1) have weight, so 10 of 11 picks open
    // the file. With one read-write descriptor the weights add up to 22, and 2 of 22 picks close
    // it. TruncateByPath keeps its weight of 1 in any state, so the sum is never zero.
    const Kind kind = weightedPick(random_, weights);
    switch (kind) {
    case Open:
        return openFile();
    case Read:
        // Picks anew among the fitting descriptors, not necessarily the one found above. The index
        // cannot be -1, because this kind has weight only when a descriptor fits and nothing has
        // changed the list since.
        return readRange(descriptors_[std::size_t(anyDescriptor(false))]);
    case Write:
        return writeRange(descriptors_[std::size_t(anyDescriptor(true))]);
    case Truncate:
        return truncateThrough(descriptors_[std::size_t(anyDescriptor(true))]);
    case TruncateByPath:
        return truncateByPath();
    case Preallocate:
        return preallocate(descriptors_[std::size_t(anyDescriptor(true))]);
    case Close:
        return closeDescriptor(std::size_t(between(0, qint64(descriptors_.size()) - 1)));
    }
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::openFile()
{
    const OpenMode& mode = kOpenModes[between(0, qint64(std::size(kOpenModes)) - 1)];
    // The step list uses this running number and not the descriptor itself, since the kernel hands
    // out a closed descriptor's number again.
    const int number = nextNumber_++;
    note(QStringLiteral("open %1 -> #%2").arg(QLatin1String(mode.name)).arg(number));
    const int fd = ::open(QFile::encodeName(filePath_).constData(), mode.flags);
    if (fd < 0)
        return QStringLiteral("open failed: ") + errnoText(errno);
    // The access mode is a value within the flags and not a set of bits (O_RDONLY is 0 on Linux),
    // so it is masked out and compared. O_RDWR|O_TRUNC gives O_RDWR, which counts as both readable
    // and writable.
    const int access = mode.flags & O_ACCMODE;
    descriptors_.push_back({fd, access != O_WRONLY, access != O_RDONLY, number});
    // The open itself has already emptied the file, also for descriptors opened earlier, so the
    // model follows before checkSize() looks.
    if (mode.flags & O_TRUNC)
        model_.resize(0);
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::readRange(const Descriptor& descriptor)
{
    const qint64 offset = anyOffset();
    const qint64 length = anyLength();
    note(QStringLiteral("pread #%1 offset %2 length %3").arg(descriptor.number).arg(offset).arg(length));
    return checkRead(descriptor.fd, offset, length);
}

RandomEditRun::Outcome RandomEditRun::checkRead(int fd, qint64 offset, qint64 length)
{
    int failure = 0;
    const std::optional<QByteArray> got = readAt(fd, offset, length, &failure);
    if (!got)
        return QStringLiteral("pread failed: ") + errnoText(failure);
    // mid() cuts the range at the end of the model: with 100 bytes, offset 90 and length 50, ten
    // bytes are expected, and from an offset past the end none are.
    const QString differs = difference(*got, model_.bytes().mid(offset, length));
    if (!differs.isEmpty())
        return QStringLiteral("pread gave ") + differs;
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::checkReadThroughNewDescriptor(qint64 offset, qint64 length)
{
    const int fd = ::open(QFile::encodeName(filePath_).constData(), O_RDONLY);
    if (fd < 0)
        return QStringLiteral("open failed: ") + errnoText(errno);
    Outcome fault = checkRead(fd, offset, length);
    // The descriptor is closed whether or not the read went well, and a fault of the read takes
    // precedence over one of the close.
    if (::close(fd) != 0 && !fault)
        fault = QStringLiteral("close failed: ") + errnoText(errno);
    return fault;
}

RandomEditRun::Outcome RandomEditRun::writeRange(const Descriptor& descriptor)
{
    const qint64 offset = anyOffset();
    // Cuts the write at the largest size: at offset 3000000 a drawn length of 400000 becomes
    // 145728.
    const qint64 length = std::min(anyLength(), kLargestFile - offset);
    const QByteArray data = randomBytes(length);
    note(QStringLiteral("pwrite #%1 offset %2 length %3").arg(descriptor.number).arg(offset).arg(length));
    const ssize_t written = ::pwrite(descriptor.fd, data.constData(), size_t(data.size()), offset);
    if (written < 0)
        return QStringLiteral("pwrite failed: ") + errnoText(errno);
    // A short write counts as a fault and is not continued, so the model only ever takes the data
    // of a complete write.
    if (written != data.size())
        return QStringLiteral("pwrite wrote %1 of %2 bytes").arg(written).arg(data.size());
    model_.write(offset, data);
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::truncateThrough(const Descriptor& descriptor)
{
    const qint64 size = anyNewSize();
    note(QStringLiteral("ftruncate #%1 to %2").arg(descriptor.number).arg(size));
    if (::ftruncate(descriptor.fd, size) != 0)
        return QStringLiteral("ftruncate failed: ") + errnoText(errno);
    model_.resize(size);
    return std::nullopt;
}

// Needs no descriptor, so it can change the size under descriptors that are open; checkSize() then
// looks through the oldest of them.
RandomEditRun::Outcome RandomEditRun::truncateByPath()
{
    const qint64 size = anyNewSize();
    note(QStringLiteral("truncate by path to %1").arg(size));
    if (::truncate(QFile::encodeName(filePath_).constData(), size) != 0)
        return QStringLiteral("truncate failed: ") + errnoText(errno);
    model_.resize(size);
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::preallocate(const Descriptor& descriptor)
{
    const PreallocationMode& mode = kPreallocationModes[between(0, qint64(std::size(kPreallocationModes)) - 1)];
    qint64 offset = anyOffset();
    qint64 length = std::min(between(1, 200000), kLargestFile - offset);
    if (!mode.allowed) {
        // Inside the file and on 4,096-byte borders, so that nothing but the mode can be the reason of a refusal.
        offset = between(0, model_.size() / 4096) * 4096;
        length = between(1, 16) * 4096;
    }
    note(QStringLiteral("fallocate #%1 mode %2 offset %3 length %4").arg(descriptor.number).arg(QLatin1String(mode.name)).arg(offset).arg(length));
    const int result = ::fallocate(descriptor.fd, mode.mode, offset, length);
    // Saved at once, because later calls may overwrite errno before it is compared or put into a
    // message.
    const int failure = errno;
    if (mode.allowed) {
        if (result != 0)
            return QStringLiteral("fallocate failed: ") + errnoText(failure);
        // Mode 0 lets the file grow when offset + length lies past its end, while KEEP_SIZE leaves
        // the size alone; the last argument tells the model which of the two applies.
        model_.reserve(offset, length, mode.mode & FALLOC_FL_KEEP_SIZE);
        return std::nullopt;
    }
    if (result == 0)
        return QStringLiteral("fallocate succeeded where EOPNOTSUPP was expected");
    // After the expected refusal the model stays untouched, so the size check and later reads show
    // it if the call changed the file all the same.
    if (failure != EOPNOTSUPP)
        return QStringLiteral("fallocate failed with %1 where EOPNOTSUPP was expected").arg(errnoText(failure));
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::closeDescriptor(std::size_t index)
{
    // A copy, since erasing the entry would invalidate a reference into the vector.
    const Descriptor descriptor = descriptors_[index];
    // Taken out of the list before the close: Linux frees the number even when close() reports an
    // error, and the destructor must not close it a second time.
    descriptors_.erase(descriptors_.begin() + qsizetype(index));
    note(QStringLiteral("close #%1").arg(descriptor.number));
    if (::close(descriptor.fd) != 0)
        return QStringLiteral("close failed: ") + errnoText(errno);
    if (Outcome fault = checkCacheFile())
        return fault;
    // Reading the whole file fetches every block, so it is done only now and then: most of the run
    // keeps blocks never fetched.
    if (between(0, 3) == 0)
        return checkReadingBack();
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::closeAll()
{
    // closeDescriptor() removes the entry before anything can fail, so the loop ends. The oldest
    // descriptor goes first, and each close brings its own checks.
    while (!descriptors_.empty()) {
        if (Outcome fault = closeDescriptor(0))
            return fault;
    }
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::checkSize()
{
    // An open descriptor is asked with fstat(), and the path only when none is open, so both ways
    // of asking for the size are covered over a run.
    struct stat st = {};
    const int result = descriptors_.empty() ? ::stat(QFile::encodeName(filePath_).constData(), &st)
                                            : ::fstat(descriptors_.front().fd, &st);
    if (result != 0)
        return QStringLiteral("stat failed: ") + errnoText(errno);
    if (st.st_size != model_.size())
        return QStringLiteral("the volume shows the size %1 where %2 was expected").arg(st.st_size).arg(model_.size());
    return std::nullopt;
}

RandomEditRun::Outcome RandomEditRun::checkCacheFile()
{
    const std::optional<CacheRecord> record = CacheRecord::ofFileNamed(itemName_);
    if (!record)
        return QStringLiteral("the item store holds no single item named %1").arg(itemName_);
    // The bitmap first: a read-ahead landing in between only fills a block still marked missing, whose
    // bytes are taken from the server anyway.
    const QByteArray bitmap = bitmapOf(*record);
    if (!QFileInfo(record->backupPath).isFile())
        return QStringLiteral("the cache file %1 is missing").arg(record->backupPath);
    // The cache file alone may lack blocks never fetched. With the server's bytes put in their
    // place the result must equal the whole model, so a block wrongly marked as missing or as
    // present shows up as a difference.
    const QByteArray uploaded = model_.uploadedFrom(TestSupport::readFile(record->backupPath), bitmap);
    const QString differs = difference(uploaded, model_.bytes());
    if (differs.isEmpty())
        return std::nullopt;
    QString fault = QStringLiteral("the cache file with the server's bytes in its missing blocks holds ") + differs;
    // A longer bitmap is left out to keep the message readable.
    if (bitmap.size() <= 64)
        fault += QStringLiteral(" (bitmap \"%1\")").arg(QString::fromUtf8(bitmap));
    return fault;
}

RandomEditRun::Outcome RandomEditRun::checkReadingBack()
{
    note(QStringLiteral("read the whole file through a new descriptor"));
    // Longer than the file can grow, so that bytes past the expected end show too.
    return checkReadThroughNewDescriptor(0, kLargestFile + kBlock);
}

RandomEditRun::Outcome RandomEditRun::checkServerDocument()
{
    note(QStringLiteral("at the end: no upload of the file waits, and the server's document holds the model's bytes"));
    // Each row becomes one string such as "2 0", the status followed by needUpload, which the
    // checks below compare as text.
    const QString records = QStringLiteral("SELECT status || ' ' || needUpload FROM DVFileUpload WHERE docName = '%1'").arg(itemName_);
    QStringList states;
    // The lambda fills states anew at each poll, so the rows of the last query remain for the
    // checks and messages after the wait. No rows at all count as settled.
    const bool settled = TestSupport::waitUntil([&] {
        states = VolumeRecords::query(records);
        return std::none_of(states.cbegin(), states.cend(), [](const QString& state) {
            return state.startsWith(QLatin1Char('0')) || state.startsWith(QLatin1Char('1'));
        });
    }, kUploadSettleMs);
    if (!settled)
        return QStringLiteral("the upload records \"%1\" (status needUpload) still wait").arg(states.join(QStringLiteral(", ")));
    // Nothing was written when the run never wrote: then no upload ran, and the server keeps its bytes.
    if (!states.isEmpty() && states != QStringList(states.size(), QStringLiteral("2 0")))
        return QStringLiteral("the upload records ended as \"%1\" (status needUpload)").arg(states.join(QStringLiteral(", ")));
    // Fetched only after the uploads have settled, as an earlier fetch could still give the bytes
    // from before the edits.
    const std::optional<QByteArray> server = serverContent_();
    if (!server)
        return QStringLiteral("the server's document is gone");
    if (ServerDocuments::md5Of(*server) != ServerDocuments::md5Of(model_.bytes()))
        return QStringLiteral("the server's document holds ") + difference(*server, model_.bytes());
    return std::nullopt;
}

// Both ends are included, while bounded() leaves out its upper end, hence the + 1: between(0, 3)
// gives 0, 1, 2 or 3. The lowest must not exceed the highest.
qint64 RandomEditRun::between(qint64 lowest, qint64 highest)
{
    return random_.bounded(lowest, highest + 1);
}

qint64 RandomEditRun::anyOffset()
{
    const qint64 size = model_.size();
    switch (between(0, 5)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return between(0, size);
    case 3:
    case 4: // next to a block border, the end of the file's last block included
        // For a file of two and a half blocks the borders run from 0 to 4 blocks, one past the end
        // of the last block. The shift of up to four bytes would make border 0 negative, so the
        // result is held at 0.
        return std::max<qint64>(0, between(0, (size + kBlock - 1) / kBlock + 1) * kBlock + between(-4, 4));
    default: // past the end, leaving a gap
        // The cap leaves room for at least one byte: a size of 3145000 and a gap of 5000 give
        // offset 3145727.
        return std::min(size + between(1, 100000), kLargestFile - 1);
    }
}

// The length takes no account of the file's size: reads may run past the end on purpose, and the
// writing steps cut it themselves.
qint64 RandomEditRun::anyLength()
{
    switch (between(0, 3)) {
    case 0:
        return 1;
    case 1: // inside a block, as a rule
        return between(2, 4096);
    case 2: // across a border, as a rule
        return between(4097, 70000);
    default:
        // More bytes than a block holds, so the range crosses at least one border wherever it
        // starts.
        return between(kBlock + 1, 400000);
    }
}

qint64 RandomEditRun::anyNewSize()
{
    const qint64 size = model_.size();
    switch (between(0, 6)) {
    case 0:
    case 1:
    case 2: // down, inside a block
        // A file of 0 or 1 bytes has no smaller size above zero, so it is emptied; the range 1 to
        // size - 1 would be invalid.
        return size > 1 ? between(1, size - 1) : 0;
    case 3:
    case 4: // on a border
        // For two and a half blocks this gives 0 to 3 blocks, so the step may empty, shrink or
        // grow the file.
        return between(0, size / kBlock + 1) * kBlock;
    case 5: // up
        return std::min(size + between(1, 150000), kLargestFile);
    default:
        return 0;
    }
}

// Draws once for each byte, so the length of a write also decides where the generator stands for
// the steps after it.
QByteArray RandomEditRun::randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random_.bounded(256));
    return bytes;
}

// Returns an index into descriptors_, not a file descriptor, or -1 when none fits. A read-write
// descriptor fits both questions.
int RandomEditRun::anyDescriptor(bool forWriting)
{
    std::vector<int> fitting;
    for (std::size_t i = 0; i < descriptors_.size(); ++i) {
        if (forWriting ? descriptors_[i].writable : descriptors_[i].readable)
            fitting.push_back(int(i));
    }
    if (fitting.empty())
        return -1;
    return fitting[std::size_t(between(0, qint64(fitting.size()) - 1))];
}

// Callers note a step before they carry it out, so after a fault the last entry is the step that
// failed.
void RandomEditRun::note(const QString& step)
{
    steps_ << step;
}

QString RandomEditRun::describeFailure(const QString& fault) const
{
    // Indexed by the value of readBefore_, so the texts must stay in the order of the enumerators.
    static const char* const kReadBefore[] = {"never read", "partly read", "fully read"};
    QString text = QStringLiteral("seed %1 (replay with DORVANE_RANDOM_EDITS_SEED=%1), %2 of %3 bytes, %4 before the edits:\n")
                       .arg(seed_)
                       .arg(itemName_)
                       .arg(serverSize_)
                       .arg(QLatin1String(kReadBefore[int(readBefore_)]));
    // The list below counts from 0, where entry 0 is the note of readFirst(); with six notes the
    // failed step is therefore number 5. A close may add two notes, so these numbers can run ahead
    // of the count of steps asked for.
    text += QStringLiteral("step %1 failed: %2\n").arg(steps_.size() - 1).arg(fault);
    // Looked up afresh for the report, so it shows the cache file as it is now, which may differ
    // from the moment of the fault. Without a record this part is left out.
    if (const std::optional<CacheRecord> record = CacheRecord::ofFileNamed(itemName_)) {
        const QByteArray bitmap = bitmapOf(*record);
        text += QStringLiteral("the cache file then: %1 bytes, bitmap \"%2\"\n")
                    .arg(QFileInfo(record->backupPath).size())
                    .arg(QString::fromUtf8(bitmap.left(64)) + (bitmap.size() > 64 ? QStringLiteral("...") : QString()));
    }
    text += QStringLiteral("the steps:\n");
    for (qsizetype i = 0; i < steps_.size(); ++i)
        text += QStringLiteral("  %1. %2\n").arg(i).arg(steps_.at(i));
    return text;
}
