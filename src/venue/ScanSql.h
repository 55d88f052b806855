#pragma once

#include "monitor/VenueBoard.h"
#include "venue/PgConnection.h"
#include "venue/VenueDecision.h"
#include "venue/VenueSql.h"

#include <QByteArray>
#include <QDateTime>

#include <deque>
#include <optional>
#include <vector>

// The record of the scans that the admissions do not hold, and what the venue
// page reads back. Beside VenueSql, whose decisions record the admissions.
namespace scansql {

// One scan as the store keeps it: the decision's fields (nonce, time, day,
// kind, code, gate, serial), who decided it and how it ended.
struct ScanRecord {
    VenueDecision scan;
    venuesql::Recorder by;
    int result = 0;
    QByteArray message;  // the gate's display text
    QByteArray decided;  // online, offline or service
    QByteArray rule;     // the ticket rule that refused it; empty when none did
};

// A batch of records in one statement, its parameters one array a column
// (recordsParams): far cheaper for the server than a statement per record. A
// nonce recorded before changes nothing, so a batch sent again is harmless.
extern const char* const kRecordScans;
std::vector<PgValue> recordsParams(const std::deque<ScanRecord>& records, size_t count);
// The first `count` records as one transaction (PgConnection::runTransaction)
// whose commit waits for no disk: a record is not an admission, and the
// gates' commits, which must wait, then carry no flush of the record's own. A
// batch committed just before the server crashes may be lost; one that failed
// is still answered as failed.
std::vector<PgStatement> recordBatch(const std::deque<ScanRecord>& records, size_t count);

// A line of the file that keeps records while the store cannot be reached,
// and back (nothing when the line is damaged).
QByteArray lineOf(const ScanRecord& r);
std::optional<ScanRecord> parse(QByteArrayView line);

// What the venue page shows, read on the link connection.
//
// Marks how many gates this gateway has online: $1 identity, $2 count.
extern const char* const kGatesOnline;
// Every gateway: name, gate_no, gates_online, seen_ms (epoch), online (seen in the last 30 s).
extern const char* const kGateways;
// Entries (and card admissions) per minute over the last hour, not
// annulled: ago (whole minutes before now, 0..59) and entries.
extern const char* const kEntriesPerMinute;
// Refusals of day $1, by rule or message: rule, message (hex), scans.
extern const char* const kRefusalsOfDay;
// Each conflict of day $1 with both admissions: code (hex), then first_ and
// second_ gateway, gate, at_ms and offline (empty when the admission is gone).
extern const char* const kConflictsOfDay;

// The capacity's places (ticketsql::kCapacity's answer) as the page shows
// them: free are the pool and the leases, which the gateways hold for their gates.
std::optional<VenueBoard::Places> readPlaces(const PgRows& rows);

using Gateway = VenueBoard::Gateway;
using Refusals = VenueBoard::Refusals;
using Admission = VenueBoard::Admission;
using Conflict = VenueBoard::Conflict;
std::optional<std::vector<Gateway>> readGateways(const PgRows& rows);
// 60 counts, the oldest minute first.
std::optional<std::vector<qint64>> readEntriesPerMinute(const PgRows& rows);
std::optional<std::vector<Refusals>> readRefusals(const PgRows& rows);
std::optional<std::vector<Conflict>> readConflicts(const PgRows& rows);

}  // namespace scansql
