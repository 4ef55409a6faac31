#include "controls/SpringAnimator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrameMs = 16;
// Below these the spring counts as at rest and is set to its target.
constexpr double kRestDistance = 0.01;
constexpr double kRestVelocity = 0.05;

} // namespace

SpringAnimator::SpringAnimator(QObject* parent)
    : QObject(parent)
{
    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, &SpringAnimator::step);
}

void SpringAnimator::animate(const QString& key, double from, double to, double bounciness, double speed, Setter setter)
{
    Spring spring;
    const auto running = running_.constFind(key);
    spring.value = running != running_.cend() ? running->value : from;
    spring.velocity = running != running_.cend() ? running->velocity : 0;
    spring.target = to;
    // Speed sets how fast the spring swings, bounciness how little it is damped (0: no swing past).
    spring.angularFrequency = std::max(1.0, speed) * 1.2;
    spring.dampingRatio = std::clamp(1.0 - bounciness / 20.0, 0.05, 1.0);
    spring.setter = std::move(setter);
    running_.insert(key, spring);
    targets_.insert(key, to);
    if (!frames_.isActive()) {
        clock_.start();
        frames_.start();
    }
}

double SpringAnimator::target(const QString& key, double fallback) const
{
    return targets_.value(key, fallback);
}

void SpringAnimator::step()
{
    const double elapsed = std::min(clock_.restart(), qint64(100)) / 1000.0;
    QList<QString> finished;
    // Copies: a setter may start another animation.
    const QHash<QString, Spring> springs = running_;
    for (auto it = springs.cbegin(); it != springs.cend(); ++it) {
        Spring spring = it.value();
        // Small fixed steps keep the integration stable whatever the frame time.
        for (double t = 0; t < elapsed; t += 0.002) {
            const double h = std::min(0.002, elapsed - t);
            const double w = spring.angularFrequency;
            const double acceleration = -w * w * (spring.value - spring.target) - 2 * spring.dampingRatio * w * spring.velocity;
            spring.velocity += acceleration * h;
            spring.value += spring.velocity * h;
        }
        const bool atRest = std::abs(spring.value - spring.target) < kRestDistance && std::abs(spring.velocity) < kRestVelocity;
        if (atRest)
            spring.value = spring.target;
        running_.insert(it.key(), spring);
        if (atRest)
            finished.append(it.key());
        spring.setter(spring.value);
    }
    for (const QString& key : finished)
        running_.remove(key);
    if (running_.isEmpty())
        frames_.stop();
}
