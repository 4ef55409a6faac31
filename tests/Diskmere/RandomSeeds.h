#pragma once
// The seeds a random test runs: its own default ones, or those of DORVANE_RANDOM_EDITS_SEED ("17" or
// "17,18,19"). A list with a word that is no seed gives no seeds, so that a typo runs nothing rather
// than part of the list.
#include <QList>

namespace RandomSeeds {

QList<quint64> toRun(const QList<quint64>& defaults);

} // namespace RandomSeeds
