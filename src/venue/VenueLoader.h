#pragma once

#include "core/admission/CodeList.h"
#include "core/text/Result.h"
#include "venue/TicketReplica.h"
#include "venue/VenueSql.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

// Reads the shared lists on a thread of its own, so that a million codes
// never hold the loop: a blocking connection of its own, one repeatable-read
// transaction (the counters and the three lists from one snapshot), the lists
// indexed there. The loop gets the result as a value, for the replica to take
// over in one step.
//
// A load that has not ended within its time limit fails; one that a newer
// load or the loader's end replaces is dropped unanswered. Its thread is not
// waited for: the server ends each of its statements a second past that
// limit, and its result, should it come, is thrown away.
class VenueLoader : public QObject {
    Q_OBJECT
public:
    // What the snapshot saw last: changes after these are followed one by one.
    using Counters = venuesql::Counters;
    struct Lists {
        CodeList::Prepared valid;
        CodeList::Prepared card;
        CodeList::Prepared used;  // on the day asked for
        TicketReplica::Copy tickets;  // with the leases of the gateway asked for
    };
    struct Loaded {
        Result result = Result::failure(QStringLiteral("not loaded"));
        Counters counters;
        std::optional<Lists> lists;  // when the result is a success
    };
    using Done = std::function<void(Loaded)>;

    explicit VenueLoader(int timeLimitMs, QObject* parent = nullptr);
    ~VenueLoader() override;

    // Starts a load of the lists, the used one of `day`, and the tickets with
    // the leases of the gateway `identity`; `done` runs on the loop, never
    // inside load(). A load under way is dropped unanswered.
    void load(const QByteArray& conninfo, const QByteArray& day, const QByteArray& identity, Done done);
    bool busy() const { return static_cast<bool>(running_); }
    // Drops the load under way unanswered.
    void drop();

    // The blocking read itself, on the calling thread.
    static Loaded read(const QByteArray& conninfo, const QByteArray& day, const QByteArray& identity,
                       int timeLimitMs);

private:
    struct Handle;  // shared with the thread: where its result goes, if anywhere

    void taken(Handle* from);
    void finish(const Handle* from, Loaded loaded);

    const int timeLimitMs_;
    std::shared_ptr<Handle> running_;
    std::thread thread_;  // the running load's
    Done done_;
    QTimer limit_;
};
