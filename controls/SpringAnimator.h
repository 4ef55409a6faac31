#pragma once
// Damped-spring animations of numbers, by key: each key moves one value towards its target along a
// spring with a bounciness (how far it swings past) and a speed, calling the setter at every frame and
// with the exact target at the end. A new animation under a key replaces the running one, starting from
// where that one had got to. Main thread only.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

class SpringAnimator : public QObject {
    Q_OBJECT
public:
    using Setter = std::function<void(double value)>;

    explicit SpringAnimator(QObject* parent = nullptr);

    // Moves the value under the key from `from` to `to`.
    void animate(const QString& key, double from, double to, double bounciness, double speed, Setter setter);
    // The target of the key's last animation, or of none (nullopt-like: `fallback`).
    double target(const QString& key, double fallback) const;
    bool isRunning(const QString& key) const { return running_.contains(key); }
    bool isRunning() const { return !running_.isEmpty(); }

private:
    struct Spring {
        double value = 0;
        double velocity = 0;
        double target = 0;
        double angularFrequency = 0;
        double dampingRatio = 0;
        Setter setter;
    };
    void step();

    QHash<QString, Spring> running_;
    QHash<QString, double> targets_;
    QTimer frames_;
    QElapsedTimer clock_;
};
