/*
 * Decides entries and exits of typed tickets and works out the use they leave behind. Nothing is
 * stored here: a Use comes in, a decision or a new Use goes out, and the caller keeps it. entry()
 * or exit() is asked first, then afterEntry() or afterExit() applied once the scan is admitted;
 * afterLateEntry() takes entries already made elsewhere.
 */
#include "venue/TicketRules.h"

#include <array>

namespace ticketrules {
namespace {

constexpr int kMinutesPerDay = 24 * 60;

struct RuleFacts {
    Rule rule;
    const char* name;
    const char* text;
};

// factsOf() indexes by the enum's value, so the rows must stand in the order of Rule. Each text is
// padded to 16 characters.
constexpr std::array<RuleFacts, 11> kRules{{
    {Rule::None, "none", "Have a good time"},
    {Rule::NotValidYet, "not_valid_yet", "Not valid yet   "},
    {Rule::Expired, "expired", "Expired         "},
    {Rule::Weekday, "weekday", "Not valid today "},
    {Rule::Hours, "hours", "Outside hours   "},
    {Rule::Gates, "gates", "Wrong entrance  "},
    {Rule::UsedUp, "entries_total", "QRCode have used"},
    {Rule::AlreadyInside, "reentry", "Already inside  "},
    {Rule::Wait, "min_minutes_between", "Wait to re-enter"},
    {Rule::DailyLimit, "entries_per_day", "Daily limit used"},
    {Rule::Full, "capacity", "Venue full      "},
}};

const RuleFacts& factsOf(Rule rule) { return kRules[static_cast<size_t>(rule)]; }

// Both hours must be set. An until of 1440 becomes 0, midnight. When from is not below until, the
// span wraps: 1320 to 120 admits 23:00 (1380) and 01:00 (60) but not 03:00 (180). Equal ends admit
// the whole day.
bool inHours(const TicketType& type, const QTime& time) {
    const int at = time.hour() * 60 + time.minute();
    const int from = *type.hoursFrom;
    const int until = *type.hoursUntil % kMinutesPerDay;
    return from < until ? at >= from && at < until : at >= from || at < until;
}

// A bare identity stands for all gates of that gateway, identity:letter for one; a connection
// without a slot matches only the bare form.
bool atGate(const TicketType& type, const Place& place) {
    for (const QByteArray& gate : type.gates)
        if (gate == place.identity || (place.gate != 0 && gate == place.identity + ':' + place.gate))
            return true;
    return false;
}

}  // namespace

QByteArray refusalText(Rule rule) { return factsOf(rule).text; }
int refusalResult(Rule rule) { return rule == Rule::UsedUp ? 2 : rule == Rule::None ? 0 : 1; }
QByteArray ruleName(Rule rule) { return factsOf(rule).name; }

std::optional<Rule> ruleNamed(QByteArrayView name) {
    for (const RuleFacts& facts : kRules)
        if (name == facts.name)
            return facts.rule;
    return std::nullopt;
}

Rule entry(const TicketType& type, const Window& window, const Use& use, const QDateTime& now, const Place& place,
           bool placeFree) {
    const bool today = use.day == now.date();
    if (window.from && now < *window.from)
        return Rule::NotValidYet;
    if (window.until && now >= *window.until)
        return Rule::Expired;
    // Bits 1 (Monday) to 7 (Sunday), so Monday alone is 2, and 0 sets no limit. Past midnight the
    // new day's bit counts, even within hours that began the evening before.
    if (type.weekdays != 0 && (type.weekdays & (1 << now.date().dayOfWeek())) == 0)
        return Rule::Weekday;
    if (type.hoursFrom && !inHours(type, now.time()))
        return Rule::Hours;
    if (!type.gates.isEmpty() && !atGate(type, place))
        return Rule::Gates;
    if (type.entriesTotal && use.entries >= *type.entriesTotal)
        return Rule::UsedUp;
    if (type.reentryAfterExit && today && use.inside)
        return Rule::AlreadyInside;
    // With 30 minutes and a last entry at 10:00:00, 10:29:59 must wait and 10:30:00 passes. An
    // entry of the day before counts too.
    if (type.minMinutesBetween && use.lastEntry && now < use.lastEntry->addSecs(*type.minMinutesBetween * 60LL))
        return Rule::Wait;
    if (type.entriesPerDay && today && use.entriesOnDay >= *type.entriesPerDay)
        return Rule::DailyLimit;
    if (!placeFree)
        return Rule::Full;
    return Rule::None;
}

ExitDecision exit(const Use& use, const QDate& today) {
    const bool entered = use.day == today && use.entriesOnDay > 0;
    // A second exit on the same day is still allowed but frees nothing, so one entry gives back
    // one place at most.
    return {entered, entered && use.inside};
}

Use afterEntry(Use use, const QDateTime& now) {
    if (use.day != now.date()) {
        use.day = now.date();
        use.entriesOnDay = 0;
    }
    ++use.entries;
    ++use.entriesOnDay;
    use.lastEntry = now;
    use.inside = true;
    return use;
}

Use afterExit(Use use, const QDate& today) {
    if (use.day == today)
        use.inside = false;
    return use;
}

Use afterLateEntry(Use use, const QDateTime& at) {
    // With 3 entries and 5 May as the day, a late entry of 4 May makes 4 and leaves the day, its
    // count and `inside` alone.
    if (use.day.isValid() && at.date() < use.day) {
        ++use.entries;
        return use;
    }
    // Saved before afterEntry() overwrites it: a last entry at 14:00 stays when one of 11:00 is
    // told later.
    const std::optional<QDateTime> latest = use.lastEntry;
    use = afterEntry(use, at);
    if (latest && *latest > at)
        use.lastEntry = latest;
    return use;
}

QDateTime wallClock(const QDateTime& local) { return QDateTime(local.date(), local.time(), Qt::UTC); }

}  // namespace ticketrules
