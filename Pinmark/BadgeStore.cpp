/*
 * Pairs a hash map of entries with a list of paths, newest first; each entry holds the iterator of
 * its own list node, so both must change together. Writes go through entry(), which creates or
 * renews an entry, while lookups leave the order alone.
 */
#include "Pinmark/BadgeStore.h"

std::string BadgeStore::badge(const std::string& path) const
{
    const auto found = entries_.find(path);
    return found == entries_.end() ? std::string() : found->second.badge;
}

bool BadgeStore::asked(const std::string& path) const
{
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.asked;
}

BadgeStore::Entry& BadgeStore::entry(const std::string& path)
{
    auto found = entries_.find(path);
    if (found != entries_.end()) {
        // Splicing moves the node without invalidating the stored iterator.
        ages_.splice(ages_.begin(), ages_, found->second.age);
        return found->second;
    }
    if (capacity_ > 0 && entries_.size() >= capacity_) {
        // The map entry goes first, because its key is read from the list node. Capacity 0 means
        // no limit.
        entries_.erase(ages_.back());
        ages_.pop_back();
    }
    ages_.push_front(path);
    Entry& made = entries_[path];
    made.age = ages_.begin();
    return made;
}

void BadgeStore::markAsked(const std::string& path) { entry(path).asked = true; }

bool BadgeStore::setBadge(const std::string& path, const std::string& badge)
{
    Entry& kept = entry(path);
    if (kept.badge == badge)
        return false;
    kept.badge = badge;
    return true;
}

std::vector<std::string> BadgeStore::clear()
{
    std::vector<std::string> badged;
    for (const auto& [path, kept] : entries_)
        if (!kept.badge.empty())
            badged.push_back(path);
    entries_.clear();
    ages_.clear();
    return badged;
}
