#pragma once
// One kind of step drawn at random, each as often as its weight says among the weights above zero.
#include <QRandomGenerator>
#include <cstddef>
#include <utility>

template <typename Kind, std::size_t N>
Kind weightedPick(QRandomGenerator& random, const std::pair<Kind, int> (&weights)[N])
{
    qint64 total = 0;
    for (const auto& weight : weights)
        total += weight.second;
    qint64 pick = random.bounded(qint64(0), total);
    for (const auto& weight : weights) {
        if (pick < weight.second)
            return weight.first;
        pick -= weight.second;
    }
    return weights[0].first;
}
