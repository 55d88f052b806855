#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <optional>
#include <vector>

// A kind of ticket and the rules its entries follow. A field left out of the
// types file sets no rule.
struct TicketType {
    QByteArray name;  // UTF-8
    std::optional<int> entriesTotal;
    std::optional<int> entriesPerDay;
    bool reentryAfterExit = false;  // after an entry, the next scan must be an exit
    std::optional<int> minMinutesBetween;
    // Local time of day, in minutes since midnight, when entry is allowed:
    // from `hoursFrom` up to, not including, `hoursUntil`; a window whose end
    // comes before its start runs over midnight.
    std::optional<int> hoursFrom;
    std::optional<int> hoursUntil;
    int weekdays = 0;      // bit n for Qt's day n (1 Monday .. 7 Sunday); 0 means every day
    QByteArrayList gates;  // a gateway's identity, or identity ':' gate letter; empty means every gate
};

// The venue's types file: the types and the venue's capacity.
struct TicketTypes {
    qint64 capacity = 0;  // people inside at once; 0 means no limit
    std::vector<TicketType> types;

    const TicketType* find(const QByteArray& name) const;
};

namespace tickettypes {

// Reads a types file (JSON). Every error is named in `errors`, and nothing is
// returned when there is one: a file is taken whole or not at all.
std::optional<TicketTypes> parse(const QByteArray& json, QStringList& errors);

// "HH:MM" as minutes since midnight; "24:00" only when `end`.
std::optional<int> minutesOf(const QByteArray& text, bool end);

// The weekday names of the types file, Monday first.
const QByteArrayList& weekdayNames();

}  // namespace tickettypes
