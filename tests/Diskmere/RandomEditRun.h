#pragma once
// One seeded random sequence of edits on one file of the mounted volume: opens in every mode (several
// descriptors at once), reads, writes, truncations through a descriptor and by path, preallocations of
// every kind and closes, each step checked against an EditModel. At every close the file's cache,
// with the server's bytes in the blocks never fetched, must be the model's bytes; now and then, and at
// the end, reading the file again through the volume must give them too. Each close hands the file to
// the upload, which runs while the steps go on; at the end, once no upload of the file waits, the
// server's document must hold the model's bytes.
#include "tests/Diskmere/EditModel.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

class RandomEditRun {
public:
    // How much of the file was read through the volume before the edits start.
    enum class ReadBefore { Nothing, Part, Whole };

    // The server document's bytes now; empty when it is gone.
    using ServerContent = std::function<std::optional<QByteArray>()>;

    // The file at the path on the volume is the server file of that name, holding the server bytes.
    RandomEditRun(QString filePath, QString itemName, QByteArray server, ReadBefore readBefore, quint64 seed,
                  ServerContent serverContent);
    ~RandomEditRun(); // closes the descriptors a failed run left open
    RandomEditRun(const RandomEditRun&) = delete;
    RandomEditRun& operator=(const RandomEditRun&) = delete;

    // Runs the steps, then closes every descriptor and checks the file once more, and the server's
    // document once its upload is done. A failure names the seed, the failing step and every step up to it.
    ::testing::AssertionResult run(int steps);

private:
    struct Descriptor {
        int fd;
        bool readable;
        bool writable;
        int number; // as the step list names it
    };
    // A fault of the volume, or nothing when the step did what the model says.
    using Outcome = std::optional<QString>;

    Outcome readFirst();
    Outcome step();
    Outcome openFile();
    Outcome readRange(const Descriptor& descriptor);
    Outcome writeRange(const Descriptor& descriptor);
    Outcome truncateThrough(const Descriptor& descriptor);
    Outcome truncateByPath();
    Outcome preallocate(const Descriptor& descriptor);
    Outcome closeDescriptor(std::size_t index);
    Outcome closeAll();
    Outcome checkRead(int fd, qint64 offset, qint64 length);
    Outcome checkReadThroughNewDescriptor(qint64 offset, qint64 length);
    Outcome checkSize();
    Outcome checkCacheFile();
    Outcome checkReadingBack();
    Outcome checkServerDocument();

    qint64 between(qint64 lowest, qint64 highest); // both included
    qint64 anyOffset();
    qint64 anyLength();
    qint64 anyNewSize();
    QByteArray randomBytes(qint64 size);
    // A descriptor that can read (or write), chosen at random; -1 when none is open.
    int anyDescriptor(bool forWriting);
    void note(const QString& step);
    QString describeFailure(const QString& fault) const;

    QString filePath_;
    QString itemName_;
    ReadBefore readBefore_;
    quint64 seed_;
    qint64 serverSize_;
    EditModel model_;
    ServerContent serverContent_;
    QRandomGenerator random_;
    std::vector<Descriptor> descriptors_;
    int nextNumber_ = 1;
    QStringList steps_;
};
