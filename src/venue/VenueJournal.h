#pragma once

#include "core/text/Result.h"
#include "venue/VenueDecision.h"

#include <QString>

#include <deque>
#include <optional>

// The record of the decisions made while the store could not be reached, in
// a file of the site: each admission on the disk before its gate hears of it,
// uploaded in order when the store is back. Beside them, the decisions in
// doubt: statements that may have committed while their gate was refused,
// which the store is asked to annul before the upload. The file is emptied
// once both are settled.
class VenueJournal {
public:
    explicit VenueJournal(QString path) : path_(std::move(path)) {}

    struct Loaded {
        int skipped = 0;        // lines in the middle that do not parse
        qint64 cutBytes = 0;    // a last line cut short by a crash, removed from the file
    };
    // Reads the entries a run before left. A damaged last line is cut off
    // before anything is appended after it, which would glue the two.
    Result load(Loaded& loaded);

    // Appends and syncs one admission; when that fails the entry is not kept
    // (its gate must not open) and the file is left as it was.
    Result append(const VenueDecision& decision);
    // Appends and syncs a decision in doubt. It is kept for this run even when
    // the disk refused it: asking the store to annul is always safe.
    Result appendDoubt(const VenueDecision& decision);

    const std::deque<VenueDecision>& waiting() const { return waiting_; }
    const std::deque<VenueDecision>& doubts() const { return doubts_; }
    bool empty() const { return waiting_.empty() && doubts_.empty(); }
    // The first entry is in the store.
    void uploaded() { waiting_.pop_front(); }
    // The first doubt is settled.
    void settled() { doubts_.pop_front(); }
    // Empties the file once every entry is uploaded and every doubt settled.
    Result clearIfDone();

    static QByteArray lineOf(const VenueDecision& d);
    static std::optional<VenueDecision> parse(QByteArrayView line);

private:
    Result write(const QByteArray& line);

    QString path_;
    std::deque<VenueDecision> waiting_;
    std::deque<VenueDecision> doubts_;
};
