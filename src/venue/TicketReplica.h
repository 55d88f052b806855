#pragma once

#include "venue/TicketRules.h"
#include "venue/TicketType.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>

#include <map>
#include <optional>

// The gateway's copy of the venue's ticket types, its typed tickets with
// their use, the capacity and this gateway's leases of free places: what an
// offline gateway decides typed tickets and counts visitors with. It follows
// the store while online and is kept on the disk beside the lists.
class TicketReplica {
public:
    struct Ticket {
        QByteArray code;  // as imported
        QByteArray type;
        ticketrules::Window window;
        bool revoked = false;
        ticketrules::Use use;
    };
    // Everything it holds, as one value: the loader reads it from the store,
    // the disk's copy from its text, and the writer thread gets one to write.
    struct Copy {
        TicketTypes types;                  // and the capacity
        QHash<QByteArray, Ticket> tickets;  // by match key
        std::map<char, qint64> leases;      // this gateway's, by gate letter (0: no slot)
        qint64 seq = 0;                     // the last ticket change taken in
        QByteArray journalMark;             // the nonce of the last journal entry applied
    };

    const Copy& copy() const { return copy_; }
    void takeOver(Copy copy) { copy_ = std::move(copy); }

    // A ticket changed in the store: its type, window and revocation are taken;
    // its use only when the copy did not hold it, or holds more entries than
    // the store (an annulment took one back): the admissions followed keep it.
    void changed(Ticket ticket, qint64 seq);
    void setTypes(TicketTypes types) { copy_.types = std::move(types); }
    // The lease of a gate, as the store last told it.
    void setLease(char gate, qint64 places) { copy_.leases[gate] = std::max<qint64>(0, places); }
    void markJournal(const QByteArray& nonce) { copy_.journalMark = nonce; }

    const Ticket* find(const QByteArray& code) const;
    bool limited() const { return copy_.types.capacity > 0; }
    qint64 lease(char gate) const;

    // An offline entry of a typed ticket at the local wall-clock time `now`.
    enum class Verdict { NotTicket, Revoked, Ruled };
    struct Entry {
        Verdict verdict = Verdict::NotTicket;
        ticketrules::Rule rule = ticketrules::Rule::None;
    };
    Entry entry(const QByteArray& code, const QDateTime& now, const ticketrules::Place& place) const;
    // Whether a visitor may take a place at `gate`: no limit, or its lease holds one.
    bool placeFree(char gate) const { return !limited() || lease(gate) > 0; }
    // A visitor admitted at `gate` took a place of its lease; false when none
    // was taken (a venue without a limit).
    bool takePlace(char gate);

    // A typed ticket's admission or exit here or elsewhere; false for a code
    // that is no typed ticket.
    bool entered(const QByteArray& code, const QDateTime& at);
    // An exit: whether it was allowed (an entry today before it).
    std::optional<ticketrules::ExitDecision> left(const QByteArray& code, const QDate& today);

    // The disk's form: one record a line, tab-separated, damaged lines skipped.
    static QByteArray text(const Copy& copy);
    static Copy parse(const QByteArray& text, int& skipped);

private:
    Ticket* findMutable(const QByteArray& code);

    Copy copy_;
};
