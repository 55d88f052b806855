#pragma once

#include "core/admission/CodeStore.h"
#include "core/state/Context.h"
#include "core/state/GateSlot.h"
#include "core/state/PaneSink.h"
#include "core/state/TextField.h"
#include "core/state/VenueSettings.h"
#include "venue/PgConnection.h"
#include "venue/TicketRules.h"
#include "venue/TicketSql.h"
#include "venue/VenueDecision.h"
#include "venue/VenueJournal.h"
#include "venue/VenueLoader.h"
#include "venue/VenueReplica.h"
#include "venue/VenueSql.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>

// The code lists of a venue, shared by its gateways in one database: each
// decision is one statement there, so a ticket enters once at any entrance.
// The gate hears "open" only after the store committed it.
//
// Each gate has a connection of its own, so no gate waits for another's
// statement; another follows the other gateways' admissions and the lists'
// changes and uploads the journal, and the lists are loaded on a thread of
// their own (VenueLoader). A call that fails or has no answer within
// StoreTimeoutMs makes the store offline: scans are then refused (policy
// closed) or decided against the replica and journaled (policy local). A
// statement that may have committed while its gate was refused is in doubt
// until the store annuls it. Three probes in a row answered in time, the
// lists loaded again, the doubts settled and the journal uploaded bring it
// back.
class VenueStore : public QObject, public CodeStore {
    Q_OBJECT
public:
    struct Faces {
        const VenueSettings& settings;
        const TextField& GateNo;  // told to the gates; recorded beside this gateway's identity
        PaneSink& to;             // mmDebugTo: offline, online, conflicts
        Clock& clock;
        const QString& baseDir;   // the site: the replica, the journal, the identity and Log/
    };

    // The store's life. Only enter() moves it.
    enum class Phase {
        Stopped,    // before start() and after stop()
        Starting,   // the first connection and the schema
        Offline,    // a call failed: decided here, probed again soon
        Probing,    // probes answered in time, not yet enough of them
        Loading,    // the lists read again
        Settling,   // the store asked about the decisions in doubt
        Uploading,  // the journal sent
        Online,     // the store decides
    };

    explicit VenueStore(Faces faces, QObject* parent = nullptr);
    ~VenueStore() override;

    // Reads the replica and the journal that the disk holds, brings the
    // replica up to date with them and today's daily log, then connects.
    void start();
    // Writes the replica and drops the connections: the end of the run.
    void stop();

    void admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) override;
    void leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) override;
    void admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) override;
    bool contains(List list, QByteArrayView code) const override { return display(list).contains(code); }
    const CodeList& display(List list) const override;
    void reload() override;
    // Asked by a decision's callback while it runs.
    bool decidedOffline() const override { return lastDecidedHere_; }
    QByteArray refusalText() const override;
    QByteArray refusalRule() const override;

    Phase phase() const { return phase_; }
    bool online() const { return phase_ == Phase::Online; }
    // The name this gateway goes by in the store.
    const QByteArray& identity() const { return identity_; }
    int journalWaiting() const { return static_cast<int>(journal_.waiting().size() + journal_.doubts().size()); }
    int conflicts() const { return conflicts_; }
    // Entries minus exits today at all the venue's gateways, as last counted
    // by the store (every few seconds while online).
    qint64 inside() const { return inside_; }
    // Places free under the venue's capacity, as last counted by the store;
    // -1 for a venue without one.
    qint64 freePlaces() const { return freePlaces_; }
    // The connection that follows, loads and uploads, for other work that no
    // gate waits for; null before start() and after stop().
    PgConnection* link() const { return link_.get(); }

signals:
    void listsLoaded();
    // Online or offline, the journal or the conflicts changed.
    void statusChanged();
    // What the operator's journal tells of the store, in words: offline,
    // online, conflicts (naming this gateway and the gate).
    void operatorLine(const QByteArray& words);

private:
    void enter(Phase next, const QString& why = {});
    bool storeDecides() const;
    bool current(int attempt) const { return attempt == attempt_; }
    void deliver(Outcome outcome, bool here, const QPointer<QObject>& context, bool guarded, const Decided& decided);
    void tell(const QByteArray& pane, const QByteArray& words);

    venuesql::Recorder recorder() const;
    VenueDecision decisionFor(const Gate& gate, VenueDecision::Kind kind, const QByteArray& code);
    void decide(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt = 0);
    // `placing.fromPool`: asked again for a visitor's place, which the gate's lease did not have.
    void answered(VenueDecision d, const PgRows& rows, QPointer<QObject> context, bool guarded, Decided decided,
                  int attempt, const venuesql::Placing& placing);
    void decideByLists(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt,
                       bool fromPool = false);
    // Typed tickets: an entry of a code that the valid list does not hold, and
    // an exit of one that the used list does not, are asked of them; a code
    // that is no typed ticket is the lists' to decide, with their statement
    // only when the store's lists hold it after all.
    void decideTicket(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt,
                      bool fromPool = false);
    void topUp(char gate);
    // This gateway's leases above a fair share back to a pool that runs low.
    void trim();
    // The copy's leases emptied: what they hold is not known for sure.
    void forgetLeases();
    // The places of those still inside at the end of the days before, once a day.
    void giveBack(int attempt);
    void countPlaces(int attempt);
    // The copy's lease of a gate: a visitor admitted here takes a place of
    // it; the store tells what it holds, less the places taken since it was
    // asked (`takenWhenAsked`, the gate's count of them then).
    void tookPlace(char gate);
    void leaseTold(char gate, qint64 places, qint64 takenWhenAsked);
    void countLeases(int attempt);
    // The tickets' copy follows the store: its types and capacity when their
    // mark moves, its tickets' changes, the admissions of typed tickets.
    void followTypes(int attempt, const QByteArray& mark);
    void followTickets(int attempt);
    void followed(const venuesql::Change& c);
    Outcome decideHere(VenueDecision& d, bool inDoubt);
    // An offline typed ticket's entry or exit, by the rules of its type.
    Outcome ticketHere(VenueDecision& d);
    // The journal's decisions from `from` on, laid over the tickets' copy.
    void layOver(size_t from);
    void ticketEffects(const VenueDecision& d);
    bool recordHere(const VenueDecision& d);
    void admitted(const VenueDecision& d);
    void logAdmission(const VenueDecision& d);
    PgConnection& connectionFor(char gate);
    void catchUpFromDisk();

    void failed(const QString& reason);
    void probe();
    void sync();
    void advance(Phase recovering);
    void loadAgain();
    void loadLists(std::function<void()> then);
    void connectGates(std::function<void()> then);
    void settle();
    // Runs the statements in one transaction on the link after a write of
    // this gateway's mark; `then` sees the answer unless the attempt failed.
    void runMarked(std::vector<PgStatement> statements, std::function<void(const PgRows&)> then);
    // The same with a second step made from the first's rows (PgConnection::Then).
    void runMarked(std::vector<PgStatement> statements, PgConnection::Then rest,
                   std::function<void(const PgRows&)> then);
    void upload();
    // An uploaded decision that the store would not have allowed: `rule`
    // names why, empty for an entry made elsewhere too.
    void conflicted(const VenueDecision& d, const QByteArray& rule);
    void follow();
    void lookAround();

    Faces faces_;
    QByteArray identity_;
    const QByteArray instance_;  // this run, told apart from another run under the same identity
    VenueReplica replica_;
    VenueJournal journal_;
    // A to D, then one for the connections whose gate holds no slot.
    std::array<std::unique_ptr<PgConnection>, kGateCount + 1> gates_;
    std::unique_ptr<PgConnection> link_;  // follows, settles, uploads
    VenueLoader loader_;                  // loads the lists, on a thread of its own
    Phase phase_ = Phase::Stopped;
    int attempt_ = 0;  // raised at every failure: answers to an older attempt are dropped
    int probesInTime_ = 0;
    int conflicts_ = 0;
    qint64 inside_ = 0;
    bool lastDecidedHere_ = false;  // the decision being delivered was made without the store
    bool journalFailing_ = false;
    bool logFailing_ = false;
    QTimer probeTimer_;
    QTimer followTimer_;
    int follows_ = 0;
    qint64 generation_ = -1;
    qint64 lastId_ = 0;
    qint64 listSeq_ = 0;            // the last list change taken in
    std::set<qint64> seenIds_;      // applied admissions near lastId_, which may commit out of order
    QSet<QByteArray> toldAlikes_;  // look-alike gateways already told of
    ticketrules::Rule refusedBy_ = ticketrules::Rule::None;  // the rule of the refusal being delivered
    QSet<char> toppingUp_;  // the gates whose lease is being topped up
    qint64 freePlaces_ = -1;
    std::optional<ticketsql::Capacity> counted_;  // the places as the store last counted them
    bool trimming_ = false;
    bool limited_ = false;  // the venue has a capacity, as the store last told: its entries take places
    QByteArray givenBack_;  // the day whose start this gateway saw given back
    QByteArray typesMark_;                 // of the types and capacity the copy holds
    std::map<char, qint64> placesTaken_;  // by gate: visitors admitted online by this run
};
