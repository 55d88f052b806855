/*
 * Keeps the tickets, types and leases in one Copy, answers offline entries and exits from it, and
 * turns a Copy into text and back. Tickets are kept under the match key of their code. entry()
 * only decides: an admission is recorded afterwards with entered() and its place with takePlace(),
 * while left() decides and records in one call. text() and parse() must agree on the order of the
 * fields; names, codes and the journal mark are written in hex, so none of their bytes can pass
 * for a tab or a line end.
 */
#include "venue/TicketReplica.h"

#include "core/admission/MatchKey.h"
#include "core/text/TimeStamps.h"

namespace {

// appendTime() writes this form by hand, so the two must change together, or saved times no longer
// read.
constexpr char kTimeForm[] = "yyyy-MM-ddTHH:mm:ss";
constexpr char kHeading[] = "qelm tickets 1";

// Digits appended by hand: a copy of many thousand tickets is written every
// few seconds, and QDateTime::toString() would take most of that time.
using stamps::digits;

void appendNumber(QByteArray& to, int value) {
    // Room for a sign and the ten digits of a 32-bit int. They are filled from the back, lowest
    // digit first: 305 puts 5, then 0, then 3.
    char digits[12];
    int at = sizeof digits;
    const bool negative = value < 0;
    // Negating as unsigned also gives the size of the lowest int, where -value would overflow.
    unsigned n = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Runs once even for 0, which must be written as "0": ticketOf() refuses a ticket whose count
    // is empty.
    do {
        digits[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (negative)
        digits[--at] = '-';
    to.append(digits + at, static_cast<qsizetype>(sizeof digits) - at);
}

void appendHex(QByteArray& to, const QByteArray& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        to.append(kHex[b >> 4]).append(kHex[b & 0xf]);
    }
}

// An invalid day leaves the field empty, which ticketOf() reads back as no day.
void appendDay(QByteArray& to, const QDate& day) {
    if (!day.isValid())
        return;
    digits(to, day.year(), 4);
    to.append('-');
    digits(to, day.month(), 2);
    to.append('-');
    digits(to, day.day(), 2);
}

// Whole seconds only: a last entry at 10:00:00.750 comes back as 10:00:00.
void appendTime(QByteArray& to, const std::optional<QDateTime>& t) {
    if (!t)
        return;
    appendDay(to, t->date());
    const QTime time = t->time();
    to.append('T');
    digits(to, time.hour(), 2);
    to.append(':');
    digits(to, time.minute(), 2);
    to.append(':');
    digits(to, time.second(), 2);
}

// Empty is no time; anything else must read.
bool timeFrom(const QByteArray& text, std::optional<QDateTime>& to) {
    if (text.isEmpty())
        return true;
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QLatin1String(kTimeForm));
    if (!t.isValid())
        return false;
    // fromString() gives a time in the local zone. Its date and clock time are carried over
    // unconverted, so 18:00 stays 18:00 and compares with the other times marked UTC.
    to = QDateTime(t.date(), t.time(), Qt::UTC);
    return true;
}

QByteArray numberText(const std::optional<int>& n) { return n ? QByteArray::number(*n) : QByteArray(); }

bool numberFrom(const QByteArray& text, std::optional<int>& to) {
    if (text.isEmpty())
        return true;
    bool ok = false;
    to = text.toInt(&ok);
    return ok;
}

bool flagFrom(const QByteArray& text, bool& to) {
    to = text == "1";
    return text == "1" || text == "0";
}

QByteArray typeLine(const TicketType& t) {
    QByteArrayList gates;
    for (const QByteArray& gate : t.gates)
        gates.append(gate.toHex());
    return QByteArrayList{"type", t.name.toHex(), numberText(t.entriesTotal), numberText(t.entriesPerDay),
                          t.reentryAfterExit ? "1" : "0", numberText(t.minMinutesBetween), numberText(t.hoursFrom),
                          numberText(t.hoursUntil), QByteArray::number(t.weekdays), gates.join(',')}
        .join('\t');
}

std::optional<TicketType> typeOf(const QByteArrayList& f) {
    TicketType t;
    bool ok = f.size() == 10;
    ok = ok && numberFrom(f[2], t.entriesTotal) && numberFrom(f[3], t.entriesPerDay) &&
         flagFrom(f[4], t.reentryAfterExit) && numberFrom(f[5], t.minMinutesBetween) &&
         numberFrom(f[6], t.hoursFrom) && numberFrom(f[7], t.hoursUntil);
    // ticketrules reads both hours once hoursFrom is set, so one without the other must not get
    // in.
    if (!ok || t.hoursFrom.has_value() != t.hoursUntil.has_value())
        return std::nullopt;
    t.name = QByteArray::fromHex(f[1]);
    t.weekdays = f[8].toInt(&ok);
    if (!ok || t.name.isEmpty())
        return std::nullopt;
    // An empty list splits into one empty piece, which is skipped; a type without gates is valid
    // at every gate.
    for (const QByteArray& gate : f[9].split(','))
        if (!gate.isEmpty())
            t.gates.append(QByteArray::fromHex(gate));
    return t;
}

void appendTicket(QByteArray& to, const TicketReplica::Ticket& t) {
    const ticketrules::Use& u = t.use;
    to.append("ticket\t");
    appendHex(to, t.code);
    to.append('\t');
    appendHex(to, t.type);
    to.append('\t');
    appendTime(to, t.window.from);
    to.append('\t');
    appendTime(to, t.window.until);
    to.append(t.revoked ? "\t1\t" : "\t0\t");
    appendNumber(to, u.entries);
    to.append('\t');
    appendDay(to, u.day);
    to.append('\t');
    appendNumber(to, u.entriesOnDay);
    to.append('\t');
    appendTime(to, u.lastEntry);
    to.append(u.inside ? "\t1\r\n" : "\t0\r\n");
}

std::optional<TicketReplica::Ticket> ticketOf(const QByteArrayList& f) {
    TicketReplica::Ticket t;
    ticketrules::Use& u = t.use;
    bool ok = f.size() == 11;
    // The field count is tested first, so no index runs past the list.
    ok = ok && timeFrom(f[3], t.window.from) && timeFrom(f[4], t.window.until) && flagFrom(f[5], t.revoked) &&
         timeFrom(f[9], u.lastEntry) && flagFrom(f[10], u.inside);
    if (!ok)
        return std::nullopt;
    t.code = QByteArray::fromHex(f[1]);
    t.type = QByteArray::fromHex(f[2]);
    u.entries = f[6].toInt(&ok);
    bool onDay = false;
    u.entriesOnDay = f[8].toInt(&onDay);
    u.day = QDate::fromString(QString::fromLatin1(f[7]), Qt::ISODate);
    if (!ok || !onDay || t.code.isEmpty() || (!f[7].isEmpty() && !u.day.isValid()))
        return std::nullopt;
    return t;
}

}  // namespace

void TicketReplica::changed(Ticket ticket, qint64 seq) {
    // An older change that arrives late does not move seq back.
    copy_.seq = std::max(copy_.seq, seq);
    const QByteArray key = matchkey::key(ticket.code);
    const auto held = copy_.tickets.find(key);
    // With 1 entry held and 2 in the store, the held use stays: taking the store's 2 would count
    // the second entry again when entered() follows it. With 2 held and 1 in the store, the
    // store's use replaces the held one.
    if (held != copy_.tickets.end() && held->use.entries <= ticket.use.entries)
        ticket.use = held->use;
    copy_.tickets.insert(key, std::move(ticket));
}

const TicketReplica::Ticket* TicketReplica::find(const QByteArray& code) const {
    const auto at = copy_.tickets.constFind(matchkey::key(code));
    return at == copy_.tickets.cend() ? nullptr : &*at;
}

TicketReplica::Ticket* TicketReplica::findMutable(const QByteArray& code) {
    // The non-const find() detaches a table still shared with a Copy handed out, so a change made
    // through the pointer does not reach that Copy.
    const auto at = copy_.tickets.find(matchkey::key(code));
    return at == copy_.tickets.end() ? nullptr : &*at;
}

qint64 TicketReplica::lease(char gate) const {
    const auto at = copy_.leases.find(gate);
    return at == copy_.leases.end() ? 0 : at->second;
}

TicketReplica::Entry TicketReplica::entry(const QByteArray& code, const QDateTime& now,
                                          const ticketrules::Place& place) const {
    const Ticket* ticket = find(code);
    const TicketType* type = ticket ? copy_.types.find(ticket->type) : nullptr;
    // A ticket whose type is not in the copy has no rules to ask, so it is answered like an
    // unknown code, as NotTicket.
    if (!type)
        return {};
    if (ticket->revoked)
        return {Verdict::Revoked};
    return {Verdict::Ruled, ticketrules::entry(*type, ticket->window, ticket->use, now, place, placeFree(place.gate))};
}

bool TicketReplica::takePlace(char gate) {
    if (!limited())
        return false;
    qint64& places = copy_.leases[gate];
    // A lease at 0 stays at 0 and the answer is still true; placeFree() is the check to make
    // beforehand.
    places = std::max<qint64>(0, places - 1);
    return true;
}

bool TicketReplica::entered(const QByteArray& code, const QDateTime& at) {
    Ticket* ticket = findMutable(code);
    if (!ticket)
        return false;
    // No rule is asked here: the entry is taken as admitted and counted.
    ticket->use = ticketrules::afterEntry(ticket->use, at);
    return true;
}

std::optional<ticketrules::ExitDecision> TicketReplica::left(const QByteArray& code, const QDate& today) {
    Ticket* ticket = findMutable(code);
    if (!ticket)
        return std::nullopt;
    // Decided before afterExit() clears `inside`, on which freesPlace depends. The lease is not
    // raised here; the caller learns from freesPlace that a place came free.
    const ticketrules::ExitDecision exit = ticketrules::exit(ticket->use, today);
    if (exit.allowed)
        ticket->use = ticketrules::afterExit(ticket->use, today);
    return exit;
}

QByteArray TicketReplica::text(const Copy& copy) {
    QByteArray text;
    text.reserve(64 * (copy.tickets.size() + 8));
    text.append(kHeading).append("\r\n");
    text.append("capacity\t").append(QByteArray::number(copy.types.capacity)).append("\r\n");
    text.append("seq\t").append(QByteArray::number(copy.seq)).append("\r\n");
    text.append("journal\t").append(copy.journalMark.toHex()).append("\r\n");
    // Gate 0 is written as "-", which keeps the field one printable byte; parse() turns it back.
    for (const auto& [gate, places] : copy.leases)
        text.append("lease\t").append(gate == 0 ? QByteArray("-") : QByteArray(1, gate)).append('\t')
            .append(QByteArray::number(places)).append("\r\n");
    for (const TicketType& type : copy.types.types)
        text.append(typeLine(type)).append("\r\n");
    for (const Ticket& ticket : copy.tickets)
        appendTicket(text, ticket);
    return text;
}

// Records may come in any order. A later ticket with the same match key, or a later lease of the
// same gate, replaces the earlier one.
TicketReplica::Copy TicketReplica::parse(const QByteArray& text, int& skipped) {
    Copy copy;
    skipped = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (trimmed.isEmpty() || trimmed == kHeading)
            continue;
        const QByteArrayList f = trimmed.split('\t');
        bool ok = f.size() >= 2;
        if (ok && f[0] == "ticket") {
            auto ticket = ticketOf(f);
            if ((ok = ticket.has_value()))
                copy.tickets.insert(matchkey::key(ticket->code), std::move(*ticket));
        } else if (ok && f[0] == "type") {
            auto type = typeOf(f);
            if ((ok = type.has_value()))
                copy.types.types.push_back(std::move(*type));
        } else if (ok && f[0] == "lease" && f.size() == 3 && f[1].size() == 1) {
            const qint64 places = f[2].toLongLong(&ok);
            if (ok)
                copy.leases[f[1] == "-" ? '\0' : f[1][0]] = std::max<qint64>(0, places);
        } else if (ok && f.size() == 2 && (f[0] == "capacity" || f[0] == "seq")) {
            (f[0] == "seq" ? copy.seq : copy.types.capacity) = f[1].toLongLong(&ok);
        } else if (ok && f.size() == 2 && f[0] == "journal") {
            copy.journalMark = QByteArray::fromHex(f[1]);
        } else {
            // An unknown or misshapen record is counted and passed over, so the lines after it are
            // still read.
            ok = false;
        }
        skipped += ok ? 0 : 1;
    }
    return copy;
}
