#pragma once

#include "venue/PgConnection.h"
#include "venue/TicketReplica.h"
#include "venue/TicketRules.h"
#include "venue/TicketType.h"
#include "venue/VenueDecision.h"
#include "venue/VenueSql.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

// The store's side of ticket types and the venue's capacity. A typed ticket's
// use (entries, its day, whether it is inside) is kept on its own row, which
// its decision locks: two gateways that scan one ticket wait for each other,
// two tickets never do. Capacity is held as free places: a pool, and a lease
// for each gateway from which its entries take their place (the pool's when
// the lease is empty); a lease is topped up from the pool, so that the pool, the
// leases and the places taken always add up to the capacity. Exits and the
// day's end give their places back to the pool, and so does a gateway's lease
// above its share when the pool runs low.
namespace ticketsql {

// The schema upgrade that makes the tables of this file.
extern const char* const kUpgrade;
// The upgrade after it: a ticket whose type, window or revocation changes, or
// that an annulment gives an entry back, takes the next `seq`, which the
// gateways' copies follow (an index finds the latest); a delete of tickets
// moves the lists' generation, so that the copies load again.
extern const char* const kFollowUpgrade;

// Replaces every type and sets the capacity; the pool gets what the capacity
// leaves beside the places taken, the leases go back to it. Run inside one
// transaction with typeParams() for each type after kClearTypes. Tickets of a
// type the file no longer names refuse the commit.
extern const char* const kClearTypes;
extern const char* const kInsertType;
std::vector<PgValue> typeParams(const TicketType& type);
extern const char* const kSetCapacity;  // $1 capacity

// A typed entry. decisionParams(), $10 the local wall-clock time, $11 the
// low mark of a lease and $12 whether the place comes from the pool rather
// than the gateway's lease. Answers `rule`: a rule's name
// (ticketrules::ruleName), "lease_empty" (ask again from the pool), "unknown"
// when the code is no typed ticket (then the lists decide it, with their own
// statement only when `listed`: the valid list holds it), or "revoked";
// `top_up`, true when the gateway's lease is below the mark; and `used_today`.
extern const char* const kTypedEntry;
// A typed exit, with decisionParams(): the place of its entry goes back to the pool.
// Answers `rule`: "none" (it left), "no_entry" or "unknown"/"revoked"; and
// `used_today`: unknown, the code entered today by the lists' rules.
extern const char* const kTypedExit;
// An entry's parameters; an exit's are decisionParams().
std::vector<PgValue> typedParams(const VenueDecision& d, const venuesql::Recorder& by, const QDateTime& wallClock,
                                 qint64 lowMark, bool fromPool);

// What a typed statement answered.
struct TypedAnswer {
    enum class Kind { Decided, Unknown, Revoked, NoEntry, LeaseEmpty } kind = Kind::Unknown;
    ticketrules::Rule rule = ticketrules::Rule::None;  // when Decided
    bool topUp = false;                                // the lease is low: top it up
    bool listed = true;      // Unknown: the valid list holds the code, the lists' statement decides it
    bool usedToday = false;  // Unknown: the lists' used list holds it (an entry is refused as used, an exit is theirs)
};
std::optional<TypedAnswer> readTyped(const PgRows& rows);

// A gateway's lease is kept gate by gate, as each gate's entries run one
// after the other on a connection of their own: no two of them wait for one
// row. The lease row's name: identity ':' gate letter, or the identity alone
// for a connection without a gate slot.
QByteArray leaseOf(const QByteArray& identity, char gate);
// Tops a lease up to `places` from the pool, taking at most a quarter of what
// the pool holds: one transaction. Answers `places`, the lease after it.
std::vector<PgStatement> topUp(const QByteArray& lease, qint64 places);
std::optional<qint64> readPlaces(const PgRows& rows);

// The places of the visitors still inside when a day ended go back to the
// pool, once for the venue: $1 today. The first gateway to run it on a day
// does it, under the day mark; answers `places`, how many went back.
extern const char* const kGiveBack;
// A gateway's leases above `share` go back to the pool: a gate whose lease
// is empty then finds a place in the pool while other gates' leases held
// them. Answers the leases it trimmed, `gateway` and `places` left, as
// kLeasesOf does.
extern const char* const kTrim;
std::vector<PgValue> trimParams(const QByteArray& identity, qint64 share);

// capacity, pool, leased, taken: the four numbers that add up; and leases,
// how many lease rows there are.
extern const char* const kCapacity;
struct Capacity {
    qint64 capacity = 0;
    qint64 pool = 0;
    qint64 leased = 0;
    qint64 taken = 0;
    qint64 leases = 0;
    // A fair share of the free places for each lease.
    qint64 share() const { return (pool + leased + std::max<qint64>(leases, 1) - 1) / std::max<qint64>(leases, 1); }
};
std::optional<Capacity> readCapacity(const PgRows& rows);

// The gateway's copy (TicketReplica): every type, every ticket with its use,
// the tickets changed after a sequence number ($1, at most $2 of them), and
// this gateway's leases ($1 its identity).
extern const char* const kTypes;
std::optional<TicketTypes> readTypes(const PgRows& rows);
extern const char* const kTickets;
extern const char* const kTicketsSince;
std::vector<PgValue> ticketsSinceParams(qint64 afterSeq, qint64 atMost);
struct TicketAnswer {
    TicketReplica::Ticket ticket;
    qint64 seq = 0;
};
// Row `row` of an answer with the tickets' columns.
std::optional<TicketAnswer> readTicket(const PgRows& rows, size_t row);
std::optional<std::vector<TicketAnswer>> readTickets(const PgRows& rows);
extern const char* const kLeasesOf;
// By gate letter (0 for the lease of the connections without a slot).
std::optional<std::map<char, qint64>> readLeases(const PgRows& rows, const QByteArray& identity);

// An upload's check: the batch's typed tickets as the store holds them now,
// with their types, locked to the commit (in match key order, so that two
// uploads never wait for each other). $1 the match keys in hex, $2 the
// batch's nonces: `stored` names those of the ticket already in the store,
// `latest` its latest entry not annulled.
extern const char* const kLockTickets;
std::vector<PgValue> lockTicketsParams(const QByteArrayList& hexKeys, const QByteArrayList& nonces);
struct LockedTicket {
    TicketReplica::Ticket ticket;
    std::optional<TicketType> type;  // none: its type is gone
    QByteArrayList stored;
    QByteArray latest;
};
// By match key.
std::optional<QHash<QByteArray, LockedTicket>> readLockedTickets(const PgRows& rows);

// An offline decision of a typed ticket uploaded, with what the check made
// of it: the admission recorded unless its nonce is stored already, then the
// ticket's use as the check left it, the place taken from the gateway's lease
// (the pool's when the lease is empty) or given back to the pool, and a
// conflict when a rule (or the capacity) would have refused it. Answers
// (recorded, conflict, rule) as venuesql::kUpload does.
extern const char* const kUploadTyped;
struct TypedUpload {
    const VenueDecision* decision;
    QByteArray lease;         // the lease its place comes from
    QByteArray rule;          // the rule that would have refused it; empty when none
    QByteArray firstNonce;    // the admission it conflicts with
    ticketrules::Use use;     // the ticket's use after it
    bool freesPlace = false;  // an exit of a ticket inside
};
std::vector<PgValue> typedUploadParams(const TypedUpload& u, const venuesql::Recorder& by);

}  // namespace ticketsql
