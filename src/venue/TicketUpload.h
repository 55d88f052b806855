#pragma once

#include "venue/PgConnection.h"
#include "venue/TicketSql.h"
#include "venue/VenueDecision.h"
#include "venue/VenueSql.h"

#include <deque>
#include <vector>

// An upload of the journal checks each typed decision with the rules of
// TicketRules against the store's row of its ticket, read and locked in the
// upload's transaction: a decision the store would not have allowed is
// recorded all the same, with a conflict that names the rule.
namespace ticketupload {

// The first step of a batch's transaction: the typed tickets of its first
// `count` decisions, locked (ticketsql::kLockTickets).
PgStatement lock(const std::deque<VenueDecision>& journal, size_t count);

// The batch's writes, one a decision, in order: venuesql::kUpload for an
// untyped one, ticketsql::kUploadTyped for a typed one, checked against
// `locked` as the decisions before it in the batch left it.
std::vector<PgStatement> writes(const std::deque<VenueDecision>& journal, size_t count,
                                QHash<QByteArray, ticketsql::LockedTicket> locked, const venuesql::Recorder& by);

}  // namespace ticketupload
