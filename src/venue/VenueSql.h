#pragma once

#include <QByteArray>

#include <vector>

// The shared ticket state's tables and the statements that change them. Each
// decision is one statement, so two gateways that scan one code at the same
// moment are decided one after the other by the database. Codes are kept as
// bytes (they are 8-bit texts, not UTF-8) beside their match key (letter case
// and 0x00 bytes dropped), which the unique indexes compare.
namespace venuesql {

// The schema version this program speaks; version n is reached by the first n upgrades.
constexpr int kSchemaVersion = 2;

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

// Decisions. Parameters, in this order for all five: $1 match key, $2 code,
// $3 day (YYYY-MM-DD), $4 nonce, $5 time (ISO 8601 with offset), $6 gateway,
// $7 gate letter, $8 gate serial.
//
// An ordinary entry: one row (taken, used before, valid before). Taken 0
// with valid before and not used before means another gateway took the code
// between this statement's snapshot and its delete: run it again.
extern const char* const kEntry;
// A staff entry (the code stays valid): one row (admitted 0 or 1).
extern const char* const kStaffEntry;
// An exit: one row (left 0 or 1).
extern const char* const kExit;
// A multi-entry exit, which gives the code back to the valid list: one row (left 0 or 1).
extern const char* const kMultiExit;
// A card: one row (admitted 0 or 1).
extern const char* const kCard;

// A decision made while the store could not be reached, uploaded: the same
// parameters plus $9 kind (entry, exit, card), $10 took (the code left the
// valid list), $11 gave back, $12 staff. A nonce uploaded before changes
// nothing. One row (recorded 0 or 1, conflicts 0 or 1): a conflict is an
// entry of a code that another admission already used today, or that the
// store no longer holds as valid because an admission of another day took
// it for good (see kMarkUsedImports).
extern const char* const kUpload;

// The replica's lists, as raw bytes in list order: $1 is the day for kUsedCodes.
extern const char* const kValidCodes;
extern const char* const kCardCodes;
extern const char* const kUsedCodes;
// The change counters a replica follows: (lists generation, highest
// admission id, highest list change). A new generation asks for the whole
// lists again; list changes are taken in one by one.
extern const char* const kCounters;
// The changes an import made to the lists after a sequence number: $1 after
// seq, $2 at most this many rows; rows (seq, list, added, code), raw code
// bytes in text form, in order.
extern const char* const kListChangesSince;
// Admissions of other gateways since an id: $1 day, $2 after id, $3 this
// gateway; rows (id, kind, code, took, gave back), raw code bytes in text form.
extern const char* const kChangesSince;
// People inside the venue on day $1: entries and card admissions minus exits.
extern const char* const kInside;
// Marks this gateway seen: $1 gateway.
extern const char* const kSeen;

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
