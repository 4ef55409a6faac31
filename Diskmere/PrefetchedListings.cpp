#include "Diskmere/PrefetchedListings.h"

namespace {

thread_local PrefetchedListings* installedListings = nullptr;

} // namespace

PrefetchedListings* PrefetchedListings::current()
{
    return installedListings;
}

PrefetchedListings::Installed::Installed(PrefetchedListings* listings)
    : previous_(installedListings)
{
    installedListings = listings;
}

PrefetchedListings::Installed::~Installed()
{
    installedListings = previous_;
}

bool PrefetchedListings::defers(const Source& source)
{
    if (!deferring_ || answers_.contains(source.key))
        return false;
    if (!wanted_)
        wanted_ = source;
    return true;
}

std::optional<PrefetchedListings::Source> PrefetchedListings::takeWanted()
{
    std::optional<Source> wanted = wanted_;
    wanted_.reset();
    return wanted;
}

void PrefetchedListings::add(const Source& source, const Answer& answer)
{
    answers_.insert(source.key, answer);
}

std::optional<PrefetchedListings::Answer> PrefetchedListings::answerFor(const QString& key) const
{
    const auto found = answers_.constFind(key);
    return found == answers_.cend() ? std::nullopt : std::optional<Answer>(*found);
}
