#pragma once

#include "core/text/Result.h"
#include "venue/VenueDecision.h"

#include <QString>

#include <deque>
#include <optional>

// The decisions made while the store could not be reached, in a file of the
// site, each on the disk before its gate hears of it. They are uploaded in
// order when the store is back; the file is emptied once all of them are in.
class VenueJournal {
public:
    explicit VenueJournal(QString path) : path_(std::move(path)) {}

    // Reads the entries a run before left; a line that does not parse is
    // skipped (a write cut by a crash), and counted.
    Result load(int& skipped);

    // Appends and syncs one entry.
    Result append(const VenueDecision& decision);

    const std::deque<VenueDecision>& waiting() const { return waiting_; }
    // The first entry is in the store.
    void uploaded() { waiting_.pop_front(); }
    // Empties the file once every entry is uploaded.
    Result clearIfDone();

    static QByteArray lineOf(const VenueDecision& d);
    static std::optional<VenueDecision> parse(QByteArrayView line);

private:
    QString path_;
    std::deque<VenueDecision> waiting_;
};
