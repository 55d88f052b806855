#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One ticket of a tickets file: a code, its type and when it is valid. Times
// are local wall-clock times, carried as QDateTimes marked UTC so that no
// time zone moves them; a bound left empty is no bound.
struct TicketRow {
    QByteArray code;  // bytes as in the file
    QByteArray type;  // empty: the rules of the lists
    std::optional<QDateTime> validFrom;   // the first moment the code is valid
    std::optional<QDateTime> validUntil;  // the first moment it is no longer valid
    int line = 0;                         // where its record starts in the file
};

namespace ticketfile {

// Reads a tickets file: the header "code,type,valid_from,valid_until", then
// one ticket a record (RFC 4180: quotes, "" inside them, CRLF or LF). A time
// is a local ISO 8601 date or date-time; a date given as valid_until is valid
// to its end. The first bad record refuses the whole file; `error` names its
// line. Nothing is returned then.
std::optional<std::vector<TicketRow>> parse(const QByteArray& text, QString& error);

// A local ISO 8601 date or date-time as a wall-clock time: a date is its
// first moment, or the next day's first when `end`.
std::optional<QDateTime> timeOf(const QByteArray& text, bool end);

}  // namespace ticketfile
