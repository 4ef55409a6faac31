/*
 * Reads the environment at each call; an unset or empty variable gives the defaults.
 */
#include "tests/Diskmere/RandomSeeds.h"

#include <QByteArray>

QList<quint64> RandomSeeds::toRun(const QList<quint64>& defaults)
{
    const QByteArray chosen = qgetenv("DORVANE_RANDOM_EDITS_SEED");
    if (chosen.isEmpty())
        return defaults;
    QList<quint64> seeds;
    for (const QByteArray& part : chosen.split(',')) {
        bool ok = false;
        // Spaces around a number are accepted, but an empty part, as in "17,,18", fails the
        // conversion and so empties the whole result.
        const quint64 seed = part.trimmed().toULongLong(&ok);
        if (!ok)
            return {};
        seeds << seed;
    }
    return seeds;
}
