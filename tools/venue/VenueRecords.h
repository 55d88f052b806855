#pragma once

#include "core/text/Result.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <string>

class Database;

// What the store has on record, read back: a ticket's history, the day's
// report, its conflicts and its every scan, and the removal of earlier days.
// Times are local to this tool, as the gateways keep their days.
namespace venuerecords {

// Every scan of one code, oldest first, within the last `days` days (all
// when none): JSON, or CSV with a header.
Result history(Database& db, const QByteArray& code, std::optional<int> days, bool csv, std::string& out);

// How a report groups the day.
enum class By { Hour, Gate, Gateway, Type };
std::optional<By> byOf(const QString& name);
// Entries, exits, cards, refusals by rule or message, annulments and
// conflicts of `day` for each group: JSON, or CSV.
Result report(Database& db, const QDate& day, By by, bool csv, std::string& out);

// Each conflict of `day` with its code and both admissions, as JSON.
Result conflicts(Database& db, const QDate& day, std::string& out);

// Every scan of `day` as CSV with a header (RFC 4180).
Result exportDay(Database& db, const QDate& day, std::string& out);

// Removes scans, admissions, conflicts and used rows of the days before
// `before`, in batches of their own transactions. Per code the latest
// single-use entry and the latest give-back that are not annulled stay, so
// that a code used up stays used up. Says what went as JSON.
Result prune(Database& db, const QDate& before, std::string& out);

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string csvField(const std::string& text);

}  // namespace venuerecords
