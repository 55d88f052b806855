#pragma once

#include "core/admission/CodeList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

#include <functional>

// Where the scan decision keeps its codes: the valid QR codes, the valid card
// serials and the codes used today. Each decision is one call, so a store can
// make it atomic, and its outcome comes through a callback, at once or later
// (a store that asks a server); a callback whose `context` is destroyed first
// is dropped. Matching ignores letter case and 0x00 bytes.
class CodeStore {
public:
    enum class Outcome {
        Admitted,  // entry or card: the gate may open; the admission is recorded
        Left,      // exit: the gate may open
        Used,      // entry: already used today
        Invalid,   // entry: not a valid code; card: not a valid card
        NoEntry,   // exit: no entry today to leave by
        Offline,   // a shared store that cannot be reached refuses what it cannot decide
        Refused,   // entry: refused by a rule of the ticket's type; refusalText() says which
    };
    using Decided = std::function<void(Outcome)>;

    enum class List { Valid, Card, Used };

    // The gate that asks: a shared store records it with the admission.
    struct Gate {
        int slot = -1;  // -1: a connection whose gate holds no slot
        QByteArray serial;
    };

    virtual ~CodeStore() = default;

    // Entry gate: a valid code not used today is admitted, taken from the valid
    // list (a staff code stays, and may enter again) and marked used today.
    virtual void admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) = 0;

    // Exit gate: a code used today leaves; a multi-entry code goes back to the
    // valid list so that it can enter again.
    virtual void leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) = 0;

    // A card serial in the card list is admitted and recorded.
    virtual void admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) = 0;

    // Whether `code` is in `list` now.
    virtual bool contains(List list, QByteArrayView code) const = 0;

    // The list as the panes show it; it signals its changes.
    virtual const CodeList& display(List list) const = 0;

    // Reads the lists again from where they are kept; a failure is told to the operator.
    virtual void reload() = 0;

    // Whether the decision that has just arrived was made without the shared
    // store (asked from within its callback). A store of its own never is.
    virtual bool decidedOffline() const { return false; }

    // The 16 bytes the gate shows for a Refused outcome that has just arrived
    // (asked from within its callback).
    virtual QByteArray refusalText() const { return {}; }

    // The name of the ticket type's rule that refused the decision that has
    // just arrived (a Refused outcome, or Used when a typed ticket's entries
    // are used up); empty when no rule did (asked from within its callback).
    virtual QByteArray refusalRule() const { return {}; }
};
