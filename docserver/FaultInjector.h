#pragma once
// The faults tests inject, per REST method or per object request. Each request asks take() once; a
// fault that matches is consumed (one of its "times"). Thread-safe.
#include "docserver/Fault.h"

#include <QList>
#include <mutex>
#include <optional>

class FaultInjector {
public:
    void add(const Fault& fault);
    void clear();
    QList<Fault> pending() const;

    // The first fault for this request, if any; port is "auth" or "file".
    std::optional<Fault> take(const QString& target, const QString& port, const QString& docid = {});

private:
    struct Entry {
        Fault fault;
        int skipped = 0;
        int used = 0;
    };
    mutable std::mutex mutex_;
    QList<Entry> entries_;
};
