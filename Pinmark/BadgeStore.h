#pragma once
// What the extension knows of the badges of the items the file manager showed: for each path, whether
// it was asked for on the current connection and the badge the disk service gave last. Bounded: the
// oldest entries go first, and an item whose entry went asks again when it is shown again.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class BadgeStore {
public:
    static constexpr size_t kDefaultCapacity = 50000;
    explicit BadgeStore(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // The kept badge, or empty.
    std::string badge(const std::string& path) const;
    bool asked(const std::string& path) const;
    void markAsked(const std::string& path);
    // Keeps the badge; answers whether it differs from what was kept.
    bool setBadge(const std::string& path, const std::string& badge);
    // Forgets everything; answers the paths that had a badge (their emblems must go).
    std::vector<std::string> clear();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string badge;
        bool asked = false;
        std::list<std::string>::iterator age;
    };
    Entry& entry(const std::string& path);

    size_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> ages_; // newest first
};
