#pragma once
// The server's answers to folder listings, fetched while the coordinator's one-at-a-time section is free.
// A volume call that may list folders (a lookup of a name the store does not know, a folder listing, a
// create) first runs with deferring on: a listing whose answer is not here yet is not asked for but noted,
// and the call stops without changes. The caller then leaves the section, fetches the noted answer, and
// runs the call again; the listing takes the fetched answer in place of asking the server. So a stalled
// server holds up only the calls that need it, never the section.
//
// The set is installed for the calling thread for the length of one volume call (Installed).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

class PrefetchedListings {
public:
    // Which listing a folder's children come from.
    struct Source {
        QString key;        // the fetched answer's key: the folder's document id, or kLibraryListKey
        QString identifier; // the folder's document id; empty for the library list
        bool libraryList = false;
        bool operator==(const Source&) const = default;
    };
    // A fetched answer: the server unreachable, or its reply (nullopt for a failed request) with the
    // upload-end count read before it was asked for.
    struct Answer {
        bool reachable = false;
        std::optional<QByteArray> reply;
        quint64 uploadsEndingBefore = 0;
        std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now();
    };
    static inline const QString kLibraryListKey = QStringLiteral("/entries");

    // The set installed on this thread; nullptr outside such a call.
    static PrefetchedListings* current();

    class Installed {
    public:
        explicit Installed(PrefetchedListings* listings);
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        PrefetchedListings* previous_;
    };

    void setDeferring(bool deferring) { deferring_ = deferring; }
    // True when the caller must not list now: deferring is on and the answer has not been fetched in this
    // call. The source is noted as wanted (the first one only).
    bool defers(const Source& source);
    // The wanted source, which is then no longer wanted; nullopt when the call wanted none.
    std::optional<Source> takeWanted();
    bool wantsAny() const { return wanted_.has_value(); }
    void add(const Source& source, const Answer& answer);
    // The answer fetched in this call for the key; nullopt when there is none.
    std::optional<Answer> answerFor(const QString& key) const;

private:
    bool deferring_ = false;
    std::optional<Source> wanted_;
    QHash<QString, Answer> answers_;
};
