#include "venue/TicketUpload.h"

#include "core/admission/MatchKey.h"

namespace ticketupload {
namespace {

// What the check makes of one typed decision; `t` is null for a ticket the
// store no longer holds.
ticketsql::TypedUpload checked(const VenueDecision& d, ticketsql::LockedTicket* t, const venuesql::Recorder& by) {
    ticketsql::TypedUpload u{&d, ticketsql::leaseOf(by.identity, d.gate), {}, {}, {}, false};
    if (t)
        u.use = t->ticket.use;  // a ticket without its type keeps its use as it is
    if (!t || !t->type) {
        u.rule = "unknown";
        return u;
    }
    if (t->stored.contains(d.nonce))
        return u;  // in the store already: its statement changes nothing
    const QDateTime at = ticketrules::wallClock(QDateTime::fromString(QString::fromLatin1(d.at), Qt::ISODateWithMs));
    if (d.kind == VenueDecision::Kind::Exit) {
        const ticketrules::ExitDecision exit = ticketrules::exit(u.use, at.date());
        u.freesPlace = exit.freesPlace;
        if (exit.allowed)
            u.use = ticketrules::afterExit(u.use, at.date());
    } else {
        // The capacity is checked by the place itself, taken from the lease or the pool.
        const ticketrules::Rule rule =
            t->ticket.revoked ? ticketrules::Rule::None
                              : ticketrules::entry(*t->type, t->ticket.window, u.use, at, {by.identity, d.gate}, true);
        u.rule = t->ticket.revoked ? QByteArray("revoked")
                 : rule == ticketrules::Rule::None ? QByteArray()
                                                   : ticketrules::ruleName(rule);
        u.firstNonce = t->latest;
        u.use = ticketrules::afterLateEntry(u.use, at);
        t->latest = d.nonce;
    }
    t->ticket.use = u.use;
    return u;
}

}  // namespace

PgStatement lock(const std::deque<VenueDecision>& journal, size_t count) {
    QByteArrayList keys;
    QByteArrayList nonces;
    for (size_t i = 0; i < count; ++i)
        if (journal[i].typed) {
            keys.append(matchkey::key(journal[i].code).toHex());
            nonces.append(journal[i].nonce);
        }
    return {ticketsql::kLockTickets, ticketsql::lockTicketsParams(keys, nonces)};
}

std::vector<PgStatement> writes(const std::deque<VenueDecision>& journal, size_t count,
                                QHash<QByteArray, ticketsql::LockedTicket> locked, const venuesql::Recorder& by) {
    std::vector<PgStatement> statements;
    statements.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const VenueDecision& d = journal[i];
        if (!d.typed) {
            statements.push_back({venuesql::kUpload, venuesql::uploadParams(d, by)});
            continue;
        }
        const auto t = locked.find(matchkey::key(d.code));
        statements.push_back({ticketsql::kUploadTyped,
                              ticketsql::typedUploadParams(checked(d, t == locked.end() ? nullptr : &*t, by), by)});
    }
    return statements;
}

}  // namespace ticketupload
