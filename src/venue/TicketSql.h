#pragma once

#include "venue/PgConnection.h"
#include "venue/TicketRules.h"
#include "venue/TicketType.h"
#include "venue/VenueDecision.h"
#include "venue/VenueSql.h"

#include <QByteArray>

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
// A gateway's leases above a fair share of the free places go back to the
// pool while the pool holds fewer than `below`: a gate whose lease is empty
// then finds a place in the pool while other gates' leases held them. Answers
// `places`, how many went back.
extern const char* const kTrim;
std::vector<PgValue> trimParams(const QByteArray& identity, qint64 below);

// capacity, pool, leased, taken: the four numbers that add up.
extern const char* const kCapacity;
struct Capacity {
    qint64 capacity = 0;
    qint64 pool = 0;
    qint64 leased = 0;
    qint64 taken = 0;
};
std::optional<Capacity> readCapacity(const PgRows& rows);

}  // namespace ticketsql
