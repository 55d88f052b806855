#pragma once

#include "venue/TicketType.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

// The entry rules of a typed ticket, written once: the gateway decides its
// offline scans with them and checks what it uploads against them, and the
// store's statements implement the same table. Times are local wall-clock
// times carried as QDateTimes marked UTC (see TicketRow).
namespace ticketrules {

// Why an entry is refused, in the order the rules are asked; None admits.
enum class Rule {
    None,
    NotValidYet,   // before valid_from
    Expired,       // at or after valid_until
    Weekday,
    Hours,
    Gates,
    UsedUp,        // entries_total reached
    AlreadyInside, // reentry after_exit
    Wait,          // min_minutes_between
    DailyLimit,    // entries_per_day
    Full,          // capacity
};

// The 16 bytes the gate shows for a refusal; result 2 for UsedUp, 1 otherwise.
QByteArray refusalText(Rule rule);
int refusalResult(Rule rule);
// The rule's name, as a conflict records it and the store's statement answers.
QByteArray ruleName(Rule rule);
std::optional<Rule> ruleNamed(QByteArrayView name);

// When a ticket may be used.
struct Window {
    std::optional<QDateTime> from;   // first moment valid
    std::optional<QDateTime> until;  // first moment no longer valid
};

// What a ticket's entries and exits so far leave, all not annulled.
struct Use {
    int entries = 0;  // over its life
    QDate day;        // the day of its latest entry or exit
    int entriesOnDay = 0;
    std::optional<QDateTime> lastEntry;
    bool inside = false;  // its latest scan on `day` was an entry
};

// Where the scan is made: this gateway's identity and the gate's letter (0 for
// a connection without a slot).
struct Place {
    QByteArray identity;
    char gate = 0;
};

// The entry's decision. `placeFree` says whether a place for one more visitor
// is there (a gateway's lease, or a venue without a limit).
Rule entry(const TicketType& type, const Window& window, const Use& use, const QDateTime& now, const Place& place,
           bool placeFree);

// An exit is allowed after an entry on the same day; it gives a place back
// only while the ticket is inside.
struct ExitDecision {
    bool allowed = false;
    bool freesPlace = false;
};
ExitDecision exit(const Use& use, const QDate& today);

// The use after an admitted entry or an allowed exit at `now`.
Use afterEntry(Use use, const QDateTime& now);
Use afterExit(Use use, const QDate& today);
// The use after an entry at `at` that is told only now (an offline gateway's
// upload), over a use that may hold later scans: it counts, and moves the
// day and the latest entry only forward.
Use afterLateEntry(Use use, const QDateTime& at);

// A local time with its offset as the wall-clock time it names.
QDateTime wallClock(const QDateTime& local);

}  // namespace ticketrules
