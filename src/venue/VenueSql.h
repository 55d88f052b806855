#pragma once

#include "venue/PgConnection.h"
#include "venue/VenueDecision.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <vector>

// The shared ticket state's tables and the statements that change them. Each
// decision is one statement, so two gateways that scan one code at the same
// moment are decided one after the other by the database. Codes are kept as
// bytes (they are 8-bit texts, not UTF-8) beside their match key (letter case
// and 0x00 bytes dropped), which the unique indexes compare.
namespace venuesql {

// The schema version this program speaks; version n is reached by the first n upgrades.
constexpr int kSchemaVersion = 7;

// Reads the schema version; only reads, so a gateway's role without the right
// to create tables starts on a current schema. Fails while there is no schema.
extern const char* const kReadVersion;
// Makes the version table and its one row. Two gateways that run it at the
// same moment may see one of them refused (a duplicate key); running it again
// then finds the table made.
extern const char* const kBootstrap;
// Opens the upgrade's transaction and locks the version row: every other
// gateway starting meanwhile waits here and then finds the schema current.
extern const char* const kLockVersion;
// The statements of each upgrade, in order: the first makes version 1.
const std::vector<QByteArray>& upgrades();
// Closes the upgrade's transaction at version `to`.
QByteArray finishUpgrade(int to);

// Who records a decision: this gateway's identity in the store (its own,
// whatever its GateNo) and the GateNo its gates and the validation service are
// told. Both UTF-8.
struct Recorder {
    QByteArray identity;
    QByteArray gateNo;
};

// Decisions: one statement for each kind of scan, all with the parameters of
// decisionParams() and an answer that readDecision() reads.
//
// An ordinary entry answers (admitted, used_before, valid_before). Not
// admitted with valid before and not used before means another gateway took
// the code between this statement's snapshot and its delete: run it again.
// It answers `limited` in a venue with a capacity, and admits nothing there:
// kPlacedEntry, with the same answer, takes a visitor's place as it admits, as
// a card does. Each is for a venue without, or with, a capacity, and each
// tells the next which one to ask.
extern const char* const kEntry;
extern const char* const kPlacedEntry;
// A staff entry (the code stays valid): admitted.
extern const char* const kStaffEntry;
// An exit: admitted (it left), and the place of its entry today freed; not
// admitted, `ticket` says whether the code is a typed ticket's.
extern const char* const kExit;
// A multi-entry exit, which gives the code back to the valid list: as kExit.
extern const char* const kMultiExit;
// A card: admitted. Each admission takes a place, given back at the day's end.
extern const char* const kCard;

// The statement that decides `d`, in a venue `limited` by a capacity as last told.
const char* decisionSql(const VenueDecision& d, bool limited);
// $1 match key, $2 code, $3 day (YYYY-MM-DD), $4 nonce, $5 time (ISO 8601
// with offset), $6 gateway identity, $7 gate letter (empty for a connection
// without a slot), $8 gate serial, $9 GateNo.
std::vector<PgValue> decisionParams(const VenueDecision& d, const Recorder& by);
// A visitor's entry (a ticket code's, not staff; a card's) takes a place, from
// the gate's lease or, asked again when that was empty, from the pool: a
// card's statement always asks, an entry's in a venue `limited` by a capacity.
bool takesPlace(const VenueDecision& d, bool limited);
struct Placing {
    bool limited = false;  // as last told: the venue has a capacity
    qint64 lowMark = 0;    // below it the lease wants a top-up
    bool fromPool = false;
};
// decisionParams(), and for a statement that takes a place $10 the low mark
// and $11 whether the place comes from the pool.
std::vector<PgValue> decisionParams(const VenueDecision& d, const Recorder& by, const Placing& placing);

struct DecisionAnswer {
    bool admitted = false;     // admitted, or left for an exit
    bool usedBefore = false;   // entry: used today before this statement
    bool validBefore = false;  // entry: still in the valid list after it
    bool noPlace = false;      // entry, card: refused for want of a place (the lease's, or the pool's)
    bool topUp = false;        // entry, card: the lease fell below the low mark
    bool ticket = false;       // exit refused: the code is a typed ticket's
    bool limited = false;      // entry, card: the venue has a capacity
};
// Nothing when the answer is not a decision's.
std::optional<DecisionAnswer> readDecision(const PgRows& rows);

// A decision made while the store could not be reached, uploaded: a nonce
// uploaded before changes nothing. A conflict is an entry of a code that
// another admission already used today, or that the store no longer holds as
// valid because an admission of another day took it for good (see
// kMarkUsedImports).
extern const char* const kUpload;
// decisionParams() and $10 kind (entry, exit, card), $11 took (the code left
// the valid list), $12 gave back, $13 staff, $14 placed (it took a place of
// the lease $15). An entry that took a place when the lease and the pool are
// both empty is a conflict of rule "capacity".
std::vector<PgValue> uploadParams(const VenueDecision& d, const Recorder& by);
struct UploadAnswer {
    bool recorded = false;  // false: the nonce was in the store already
    bool conflict = false;
    QByteArray rule;  // the rule the conflict broke; empty for an entry made twice
};
// One answer per statement of the batch, in order; nothing when they do not read.
std::optional<std::vector<UploadAnswer>> readUploads(const PgRows& rows, size_t count);

// A decision whose gate was refused while its statement may have committed:
// an admission under the nonce is annulled (the code valid again, its used row
// gone, the admission kept and marked, the place an entry held freed). $1
// nonce. Answers (annulled, place_freed).
extern const char* const kAnnul;
std::vector<PgValue> annulParams(const VenueDecision& d);
struct AnnulAnswer {
    bool annulled = false;
};
std::optional<std::vector<AnnulAnswer>> readAnnuls(const PgRows& rows, size_t count);

// The replica's lists, as raw bytes in list order: $1 is the day for kUsedCodes.
extern const char* const kValidCodes;
extern const char* const kCardCodes;
extern const char* const kUsedCodes;
// Each row's `code` column; nothing when there is none.
std::optional<std::vector<QByteArray>> readCodes(const PgRows& rows);

// The change counters a replica follows. A new generation asks for the whole
// lists again; list changes are taken in one by one.
extern const char* const kCounters;
struct Counters {
    qint64 generation = 0;  // raised by a change to the lists made by hand
    qint64 lastId = 0;      // the highest admission id
    qint64 listSeq = 0;     // the highest list change
    qint64 ticketSeq = 0;   // the highest ticket change
    QByteArray typesMark;   // changes with the ticket types or the capacity
};
std::optional<Counters> readCounters(const PgRows& rows);

// The codes imports (and annulments) added to or removed from the lists
// after a sequence number, in order: $1 after seq, $2 at most this many.
extern const char* const kListChangesSince;
std::vector<PgValue> listChangesParams(qint64 afterSeq, qint64 atMost);
struct ListChange {
    enum class List { Valid, Card };
    qint64 seq = 0;
    List list = List::Valid;
    bool added = false;
    QByteArray code;  // raw bytes
};
std::optional<std::vector<ListChange>> readListChanges(const PgRows& rows);

// Admissions of other gateways since an id, not annulled.
extern const char* const kChangesSince;
std::vector<PgValue> changesParams(const QByteArray& day, qint64 afterId, const Recorder& by);
struct Change {
    qint64 id = 0;
    VenueDecision::Kind kind = VenueDecision::Kind::Entry;
    QByteArray code;  // raw bytes
    bool took = false;
    bool gaveBack = false;
    QDateTime at;
};
std::optional<std::vector<Change>> readChanges(const PgRows& rows);

// People inside the venue on day $1: entries and card admissions minus exits.
extern const char* const kInside;
std::optional<qint64> readInside(const PgRows& rows);

// Marks this gateway seen, under its identity, with its GateNo and the run
// (`instance`) that marks it: $1 identity, $2 GateNo, $3 instance.
extern const char* const kSeen;
std::vector<PgValue> seenParams(const Recorder& by, const QByteArray& instance);
// The gateways seen lately that this one could be mistaken for: another
// identity with the same GateNo, or another run under the same identity.
// Parameters as kSeen's.
extern const char* const kLookAlikes;
struct LookAlike {
    QByteArray identity;
    QByteArray gateNo;
    bool sameIdentity = false;  // another run of this identity
};
std::optional<std::vector<LookAlike>> readLookAlikes(const PgRows& rows);

// Import, in its temporary table qelm_import (list, pos, match_key, code,
// used): marks the codes of list $1 that an import must not make valid again,
// and counts them (one row: their match keys). A code is used for good when
// an admission not annulled took it and none after it, not annulled, gave
// it back; a code still in the valid list (revived on purpose) is not.
extern const char* const kMarkUsedImports;
// Import with --revive: the used rows of the codes marked in list $1 go, so
// that a ticket brought back may enter again on a day it was used.
extern const char* const kForgetUsedImports;
// Taken before the first list change of a transaction and held to its
// commit, so that changes commit in the order of their sequence numbers and a
// gateway that follows them after the last one it saw misses none.
extern const char* const kLockListChanges;

}  // namespace venuesql
