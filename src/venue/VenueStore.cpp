#include "venue/VenueStore.h"

#include "core/admission/DailyLog.h"
#include "core/admission/ListHeadings.h"
#include "core/text/Gbk.h"
#include "core/text/IntegerText.h"
#include "venue/TicketSql.h"
#include "venue/TicketUpload.h"
#include "venue/VenueIdentity.h"
#include "venue/VenueSchema.h"

#include <QFileInfo>
#include <QUuid>

namespace {

using Kind = VenueDecision::Kind;
using venuesql::Recorder;

// Loading the lists and making the schema may take longer than a gate may wait.
constexpr int kBulkTimeoutMs = 30000;
// Probes 200 ms apart once one is answered, one a second while none is.
constexpr int kProbeAgainMs = 200;
constexpr int kProbeIdleMs = 1000;
constexpr int kProbesNeeded = 3;
// Other gateways' admissions are followed twice a second, and looked at again
// this far behind the highest one seen: ids are handed out before commit.
constexpr int kFollowMs = 500;
constexpr qint64 kLateIds = 256;
// List changes taken in one by one; a gateway further behind loads the lists whole.
constexpr qint64 kListChangesAtMost = 20000;
constexpr int kSeenEvery = 10;  // follows between two marks of this gateway as seen
// Journal entries uploaded (or doubts settled) in one transaction: few enough
// that the rows it locks until its commit do not hold the other gateways'
// gates for long.
constexpr size_t kUploadBatch = 50;
// The places a gateway keeps in its lease, and the mark below which it tops
// the lease up from the pool: its entries then take their place from a row of
// its own rather than from the pool, which every gateway shares. With fewer
// than kLeasePlaces in the pool, each gateway gives back what its leases hold
// above a fair share.
constexpr qint64 kLeasePlaces = 200;
constexpr qint64 kLeaseLow = 100;

// The calendar day of a local time, as the store keys "today".
QByteArray dayOf(const QDateTime& t) { return t.date().toString(Qt::ISODate).toLatin1(); }

QByteArray gateWords(const VenueDecision& d) {
    return d.gate == 0 ? QByteArray("a connection without a gate slot") : "gate " + QByteArray(1, d.gate);
}

// Why an answer did not serve: the connection's reason, the standby's, or
// `unread` for an answer that does not read.
QString whyNot(const PgRows& rows, const char* unread) {
    if (rows.notDurable)
        return QStringLiteral("a commit not confirmed by the synchronous standby");
    return rows.result ? QString::fromLatin1(unread) : rows.result.reason;
}

bool opens(CodeStore::Outcome outcome) {
    return outcome == CodeStore::Outcome::Admitted || outcome == CodeStore::Outcome::Left;
}

}  // namespace

VenueStore::VenueStore(Faces faces, QObject* parent)
    : QObject(parent),
      faces_(faces),
      instance_(QUuid::createUuid().toByteArray(QUuid::WithoutBraces)),
      replica_(faces.baseDir + QStringLiteral("/Venue"), faces.to, this),
      journal_(faces.baseDir + QStringLiteral("/Venue/journal.txt")),
      loader_(kBulkTimeoutMs) {
    probeTimer_.setSingleShot(true);
    connect(&probeTimer_, &QTimer::timeout, this, [this] { probe(); });
    followTimer_.setInterval(kFollowMs);
    connect(&followTimer_, &QTimer::timeout, this, [this] { follow(); });
    connect(&replica_.valid, &CodeList::reset, this, &VenueStore::listsLoaded);
}

VenueStore::~VenueStore() = default;

void VenueStore::enter(Phase next, const QString& why) {
    if (next == phase_)
        return;
    const Phase was = phase_;
    phase_ = next;
    switch (next) {
    case Phase::Stopped:
        probeTimer_.stop();
        followTimer_.stop();
        break;
    case Phase::Starting:
    case Phase::Probing:
        break;
    case Phase::Offline:
        // Whatever was under way belongs to the attempt that failed; the
        // decisions held for a load are decided here at once.
        ++attempt_;
        probesInTime_ = 0;
        followTimer_.stop();
        loader_.drop();
        replica_.endLoad();
        probeTimer_.start(kProbeIdleMs);
        // Told once when the store stops deciding, not at every failed try to get it back.
        if (was == Phase::Starting || was == Phase::Online)
            tell("--Venue store offline: " + gbk::fromQString(why),
                 "venue store offline at gateway " + identity_ + ": " + why.toUtf8() +
                     (faces_.settings.OfflinePolicy == VenueSettings::Offline::Closed ? ": refusing"
                                                                                      : ": deciding locally"));
        break;
    case Phase::Loading:
    case Phase::Settling:
    case Phase::Uploading:
        probeTimer_.stop();
        break;
    case Phase::Online:
        followTimer_.start();
        tell("--Venue store online", "venue store online at gateway " + identity_);
        break;
    }
    emit statusChanged();
}

bool VenueStore::storeDecides() const {
    switch (phase_) {
    case Phase::Online:
        return true;
    case Phase::Starting:
    case Phase::Loading:
    case Phase::Settling:
    case Phase::Uploading:
        // The store can be reached; it decides unless it has yet to learn of
        // this gateway's own decisions, which the replica holds.
        return journal_.empty();
    case Phase::Stopped:
    case Phase::Offline:
    case Phase::Probing:
        break;
    }
    return false;
}

void VenueStore::tell(const QByteArray& pane, const QByteArray& words) {
    faces_.to.add(pane);
    emit operatorLine(words);
}

void VenueStore::start() {
    const venueidentity::Identity id =
        venueidentity::identityFor(faces_.settings.Gateway, faces_.baseDir + QStringLiteral("/Venue"));
    identity_ = id.name;
    if (!id.kept)
        faces_.to.add("--Venue identity not kept, this run only: " + gbk::fromQString(id.kept.reason));
    replica_.loadFromDisk(dayOf(faces_.clock.now()));
    VenueJournal::Loaded loaded;
    if (const Result read = journal_.load(loaded); !read)
        faces_.to.add("--Venue journal not read: " + gbk::fromQString(read.reason));
    if (loaded.skipped > 0)
        faces_.to.add("--Venue journal: " + counted(loaded.skipped, "damaged line", "damaged lines") + " skipped");
    if (loaded.cutBytes > 0)
        faces_.to.add("--Venue journal: a damaged last line cut off (" + counted(loaded.cutBytes, "byte", "bytes") +
                      ")");
    catchUpFromDisk();
    // The server gives a gate's statement up a quarter before the gateway
    // does, so that one the gateway gave up on is rarely still running.
    const int serverLimitMs = std::max(1, faces_.settings.StoreTimeoutMs * 3 / 4);
    for (auto& gate : gates_)
        gate = std::make_unique<PgConnection>(faces_.settings.Database, serverLimitMs, this);
    link_ = std::make_unique<PgConnection>(faces_.settings.Database, kBulkTimeoutMs, this);
    enter(Phase::Starting);
    sync();
}

void VenueStore::catchUpFromDisk() {
    // The copy on disk is written up to a second after each change: a run
    // that ended at once may have admitted codes it does not show. Today's
    // daily log names every code admitted here today, the journal every
    // decision made without the store.
    const QDateTime now = faces_.clock.now();
    CodeList logged(listheadings::kUsedCaption);
    if (const QString log = dailylog::fileNameFor(faces_.baseDir, now); QFileInfo::exists(log)) {
        if (const Result read = logged.load(log); !read)
            faces_.to.add("--Daily log not read: " + gbk::fromQString(log) + ": " + gbk::fromQString(read.reason));
        // A typed ticket's use is in the tickets' copy and the journal.
        for (const QByteArray& code : logged.entries())
            if (!listheadings::isHeading(code) && !replica_.tickets.find(code))
                replica_.apply(Kind::Entry, code, false, false);
    }
    for (const VenueDecision& d : journal_.waiting())
        if (d.day == replica_.day() && !d.typed)
            replica_.apply(d.kind, d.code, d.took, d.gaveBack);
    // The tickets' copy names the last journal entry it holds; those after it
    // are laid over it (all of them when the journal no longer holds that one).
    const auto& waiting = journal_.waiting();
    size_t from = 0;
    for (size_t i = 0; i < waiting.size(); ++i)
        if (waiting[i].nonce == replica_.tickets.copy().journalMark)
            from = i + 1;
    layOver(from);
}

void VenueStore::layOver(size_t from) {
    const auto& waiting = journal_.waiting();
    for (size_t i = from; i < waiting.size(); ++i)
        ticketEffects(waiting[i]);
    if (!waiting.empty())
        replica_.tickets.markJournal(waiting.back().nonce);
    replica_.saveTicketsSoon();
}

void VenueStore::ticketEffects(const VenueDecision& d) {
    const QDateTime at = ticketrules::wallClock(QDateTime::fromString(QString::fromLatin1(d.at), Qt::ISODateWithMs));
    if (d.typed && d.kind == Kind::Exit)
        replica_.tickets.left(d.code, at.date());
    else if (d.typed)
        replica_.tickets.entered(d.code, at);
    if (d.placed)
        replica_.tickets.takePlace(d.gate);
}

void VenueStore::stop() {
    enter(Phase::Stopped);
    // Dropped unanswered: the gates are closing with the run.
    for (auto& gate : gates_)
        gate.reset();
    link_.reset();
    loader_.drop();
    replica_.finishSaves();
}

// Used stands after the switch so that the function returns a list on every path, even for a value
// outside the enum.
const CodeList& VenueStore::display(List list) const {
    switch (list) {
    case List::Valid:
        return replica_.valid;
    case List::Card:
        return replica_.card;
    case List::Used:
        break;
    }
    return replica_.used;
}

void VenueStore::reload() {
    if (online()) {
        if (!replica_.loading())
            loadLists([] {});
    } else
        faces_.to.add("--Venue store offline: the lists stay as they are");
}

Recorder VenueStore::recorder() const { return {identity_, gbk::toUtf8(faces_.GateNo.text())}; }

VenueDecision VenueStore::decisionFor(const Gate& gate, Kind kind, const QByteArray& code) {
    return VenueDecision::made(kind, code, gate.slot, gate.serial, faces_.clock.now());
}

// Whether a context was given is noted now, as a plain bool. Later a null QPointer alone could not
// tell a caller without a context from one whose context has been destroyed.
void VenueStore::admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) {
    VenueDecision d = decisionFor(gate, Kind::Entry, qr);
    d.staff = staff;
    decide(std::move(d), context, context != nullptr, std::move(decided));
}

void VenueStore::leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) {
    VenueDecision d = decisionFor(gate, Kind::Exit, qr);
    d.multi = multi;
    decide(std::move(d), context, context != nullptr, std::move(decided));
}

void VenueStore::admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) {
    decide(decisionFor(gate, Kind::Card, card), context, context != nullptr, std::move(decided));
}

PgConnection& VenueStore::connectionFor(char gate) {
    // The connections without a slot share the last one: they never wait for gate A.
    const int slot = gate == 0 ? kGateCount : gate - 'A';
    return slot >= 0 && slot < static_cast<int>(gates_.size()) ? *gates_[static_cast<size_t>(slot)] : *link_;
}

void VenueStore::decide(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt) {
    replica_.setDay(d.day);
    if (!storeDecides()) {
        if (replica_.loading()) {
            // Decided on the lists the load brings, in the order asked.
            replica_.whenLoaded([this, d, context, guarded, decided, attempt]() mutable {
                decide(std::move(d), context, guarded, std::move(decided), attempt);
            });
            return;
        }
        return deliver(decideHere(d, false), true, context, guarded, decided);
    }
    // A gate whose lease is empty gets one at its first scan, not only after
    // its first admission: its lease is what it may admit should the store go away.
    if (replica_.tickets.limited() && replica_.tickets.lease(d.gate) == 0)
        topUp(d.gate);
    // The statement that most likely decides it first: a code that the copy
    // of the lists does not show as valid (for an entry) or as used today (for
    // an exit) is a typed ticket's or refused, which the typed statement tells.
    const bool listed = d.kind == Kind::Entry ? d.staff || replica_.valid.contains(d.code)
                                              : d.multi || replica_.used.contains(d.code);
    if (d.kind != Kind::Card && !listed)
        return decideTicket(std::move(d), context, guarded, std::move(decided), attempt);
    decideByLists(std::move(d), context, guarded, std::move(decided), attempt);
}

void VenueStore::decideByLists(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided,
                               int attempt, bool fromPool) {
    const venuesql::Placing placing{limited_, kLeaseLow, fromPool};
    const char* sql = venuesql::decisionSql(d, placing.limited);
    std::vector<PgValue> params = venuesql::decisionParams(d, recorder(), placing);
    connectionFor(d.gate).run(
        sql, std::move(params), faces_.settings.StoreTimeoutMs,
        [this, d, context, guarded, decided = std::move(decided), attempt, placing](PgRows rows) mutable {
            answered(std::move(d), rows, context, guarded, std::move(decided), attempt, placing);
        });
}

void VenueStore::answered(VenueDecision d, const PgRows& rows, QPointer<QObject> context, bool guarded,
                          Decided decided, int attempt, const venuesql::Placing& placing) {
    const auto answer = venuesql::readDecision(rows);
    if (!answer || rows.notDurable) {
        // Sent and not refused by the server: it may have committed, or has
        // committed without reaching the standby. The gate is told only what
        // this gateway can stand by: decided here with the same nonce, so an
        // upload of it changes nothing, and kept in doubt if refused here.
        const bool inDoubt = rows.inDoubt() || rows.result.ok;
        failed(whyNot(rows, "an answer that does not read"));
        return deliver(decideHere(d, inDoubt), true, context, guarded, decided);
    }
    const bool fromPool = placing.fromPool;
    if (d.kind == Kind::Entry && !d.staff && answer->limited != placing.limited) {
        // The capacity was set, or taken away: the next entries ask the other statement.
        limited_ = answer->limited;
        if (!answer->admitted && limited_)
            return decideByLists(std::move(d), context, guarded, std::move(decided), attempt);
    }
    if (answer->topUp || (answer->noPlace && !fromPool))
        topUp(d.gate);
    if (answer->noPlace) {
        // The lease was empty: asked again, from the pool. The pool empty too, the venue is full.
        if (!fromPool)
            return decideByLists(std::move(d), context, guarded, std::move(decided), attempt, true);
        trim();
        refusedBy_ = ticketrules::Rule::Full;
        return deliver(Outcome::Refused, false, context, guarded, decided);
    }
    Outcome outcome = Outcome::Invalid;
    switch (d.kind) {
    case Kind::Entry:
        if (answer->admitted) {
            outcome = Outcome::Admitted;
            d.took = !d.staff;
        } else if (!d.staff && answer->usedBefore) {
            outcome = Outcome::Used;
        } else if (!d.staff && answer->validBefore) {
            // Another gateway took the code after this statement looked: asked again, it is used.
            if (attempt < 3) {
                decide(std::move(d), context, guarded, std::move(decided), attempt + 1);
                return;
            }
            outcome = Outcome::Used;
        }
        break;
    case Kind::Exit:
        if (!answer->admitted && !d.multi && answer->ticket)
            return decideTicket(std::move(d), context, guarded, std::move(decided), attempt);
        outcome = answer->admitted ? Outcome::Left : Outcome::NoEntry;
        d.gaveBack = answer->admitted && d.multi;
        break;
    case Kind::Card:
        outcome = answer->admitted ? Outcome::Admitted : Outcome::Invalid;
        break;
    }
    if (opens(outcome))
        admitted(d);
    if (outcome == Outcome::Admitted && !d.staff)
        tookPlace(d.gate);
    deliver(outcome, false, context, guarded, decided);
}

QByteArray VenueStore::refusalText() const {
    return refusedBy_ == ticketrules::Rule::None ? QByteArray() : ticketrules::refusalText(refusedBy_);
}

QByteArray VenueStore::refusalRule() const {
    return refusedBy_ == ticketrules::Rule::None ? QByteArray() : ticketrules::ruleName(refusedBy_);
}

void VenueStore::deliver(Outcome outcome, bool here, const QPointer<QObject>& context, bool guarded,
                         const Decided& decided) {
    if (guarded && !context) {
        refusedBy_ = ticketrules::Rule::None;
        return;  // its gate's connection closed meanwhile
    }
    lastDecidedHere_ = here;
    decided(outcome);
    refusedBy_ = ticketrules::Rule::None;
}

CodeStore::Outcome VenueStore::decideHere(VenueDecision& d, bool inDoubt) {
    Outcome outcome = Outcome::Offline;
    if (faces_.settings.OfflinePolicy == VenueSettings::Offline::Local) {
        // A visitor takes a place of the gate's lease; with none left the venue is full.
        bool full = false;
        const ListRules::Record record = [this, &d, &full] {
            d.took = d.kind == Kind::Entry && !d.staff;
            d.gaveBack = d.kind == Kind::Exit && d.multi;
            const bool visitor = d.kind == Kind::Card || (d.kind == Kind::Entry && !d.staff);
            if (visitor && !replica_.tickets.placeFree(d.gate)) {
                full = true;
                return false;
            }
            d.placed = visitor && replica_.tickets.limited();
            if (!recordHere(d))
                return false;
            if (d.placed)
                replica_.tickets.takePlace(d.gate);
            return true;
        };
        ListRules& rules = replica_.rules;
        // A typed ticket is off the lists (an import takes it out of the valid one).
        const bool ticket = d.kind != Kind::Card && !d.staff && !d.multi && !replica_.valid.contains(d.code) &&
                            replica_.tickets.find(d.code);
        outcome = ticket                 ? ticketHere(d)
                  : d.kind == Kind::Card ? rules.card(d.code, record)
                  : d.kind == Kind::Exit ? rules.exit(d.code, d.multi, record)
                                         : rules.entry(d.code, d.staff, record);
        if (full) {
            outcome = Outcome::Refused;
            refusedBy_ = ticketrules::Rule::Full;
        }
        replica_.saveSoon();
    }
    if (inDoubt && !opens(outcome)) {
        // Refused here while the store may hold it as admitted: until the
        // store annuls it, the ticket would count as used.
        const Result kept = journal_.appendDoubt(d);
        tell("--Venue in doubt: " + d.code + " at " + gateWords(d) + ", refused here; the store is asked to annul it" +
                 (kept ? QByteArray() : " (not on the disk: " + gbk::fromQString(kept.reason) + ")"),
             "venue decision in doubt: " + d.code + " refused at gateway " + identity_ + " " + gateWords(d) +
                 ", to be annulled in the store should it have committed");
        emit statusChanged();
    }
    return outcome;
}

CodeStore::Outcome VenueStore::ticketHere(VenueDecision& d) {
    const QDateTime now = ticketrules::wallClock(faces_.clock.now());
    TicketReplica& tickets = replica_.tickets;
    d.typed = true;
    if (d.kind == Kind::Exit) {
        const TicketReplica::Ticket* ticket = tickets.find(d.code);
        if (ticket->revoked || !ticketrules::exit(ticket->use, now.date()).allowed)
            return Outcome::NoEntry;
        if (!recordHere(d))
            return Outcome::Offline;
        tickets.left(d.code, now.date());
        return Outcome::Left;
    }
    const TicketReplica::Entry entry = tickets.entry(d.code, now, {identity_, d.gate});
    if (entry.verdict != TicketReplica::Verdict::Ruled)
        return Outcome::Invalid;
    if (entry.rule == ticketrules::Rule::UsedUp)
        return Outcome::Used;
    if (entry.rule != ticketrules::Rule::None) {
        refusedBy_ = entry.rule;
        return Outcome::Refused;
    }
    d.placed = tickets.limited();
    if (!recordHere(d))
        return Outcome::Offline;
    tickets.entered(d.code, now);
    if (d.placed)
        tickets.takePlace(d.gate);
    return Outcome::Admitted;
}

bool VenueStore::recordHere(const VenueDecision& d) {
    const Result journaled = journal_.append(d);
    if (!journaled) {
        // An admission that nothing records could be made again elsewhere.
        if (!journalFailing_)
            faces_.to.add("--Venue journal not written: " + gbk::fromQString(journaled.reason));
        journalFailing_ = true;
        emit operatorLine("venue journal not written, so " + gateWords(d) + " refuses " + d.code + ": " +
                          journaled.reason.toUtf8());
        return false;
    }
    if (journalFailing_) {
        journalFailing_ = false;
        faces_.to.add("--Venue journal written again");
    }
    replica_.tickets.markJournal(d.nonce);
    logAdmission(d);
    emit statusChanged();
    return true;
}

// The replica must be changed here, because follow() leaves out this gateway's own admissions. No
// journal entry is written, as the store already has the decision.
void VenueStore::admitted(const VenueDecision& d) {
    replica_.apply(d.kind, d.code, d.took, d.gaveBack);
    logAdmission(d);
}

void VenueStore::logAdmission(const VenueDecision& d) {
    // The site's own record of the day, named after the day of the scan.
    if (d.kind == Kind::Exit)
        return;
    // The log follows the same pattern as the journal: one message when writing begins to fail and
    // one when it works again. A failed log does not undo the admission.
    const QString log = dailylog::fileNameFor(faces_.baseDir, faces_.clock.now());
    const Result logged = dailylog::append(log, d.code);
    if (logged.ok == logFailing_) {
        logFailing_ = !logged;
        faces_.to.add(logged ? "--Daily log written again: " + gbk::fromQString(log)
                             : "--Daily log not written: " + gbk::fromQString(log) + ": " +
                                   gbk::fromQString(logged.reason));
    }
}

void VenueStore::failed(const QString& reason) {
    if (phase_ != Phase::Stopped)
        enter(Phase::Offline, reason);
}

void VenueStore::probe() {
    if (!link_ || (phase_ != Phase::Offline && phase_ != Phase::Probing))
        return;
    const int attempt = attempt_;
    link_->run("SELECT 1", {}, faces_.settings.StoreTimeoutMs, [this, attempt](PgRows rows) {
        if (!current(attempt))
            return;
        if (!rows.result) {
            // Still down: the next probe in a second. Answered before: down again.
            if (phase_ == Phase::Offline)
                probeTimer_.start(kProbeIdleMs);
            else
                failed(rows.result.reason);
            return;
        }
        enter(Phase::Probing);
        if (++probesInTime_ >= kProbesNeeded)
            sync();
        else
            probeTimer_.start(kProbeAgainMs);
    });
}

void VenueStore::advance(Phase recovering) {
    // At the start the whole way in runs as Starting, while the store
    // decides; on the way back after a failure each step has its phase.
    if (phase_ != Phase::Starting)
        enter(recovering);
}

void VenueStore::sync() {
    const int attempt = attempt_;
    probeTimer_.stop();
    venueschema::ensure(*link_, kBulkTimeoutMs, [this, attempt](Result made) {
        if (!current(attempt))
            return;
        if (!made)
            return failed(made.reason);
        // A write, so that its commit shows whether commits reach the
        // synchronous standby, if there is one: reads answer while they do not.
        link_->run(venuesql::kSeen, venuesql::seenParams(recorder(), instance_), faces_.settings.StoreTimeoutMs,
                   [this, attempt](PgRows seen) {
                       if (!current(attempt))
                           return;
                       if (!seen.result || seen.notDurable)
                           return failed(whyNot(seen, ""));
                       settle();
                   });
    });
}

void VenueStore::loadAgain() {
    advance(Phase::Loading);
    const int attempt = attempt_;
    loadLists([this, attempt] {
        if (!current(attempt))
            return;
        // The journal's decisions are not in the store yet: the new copy must show them.
        for (const VenueDecision& d : journal_.waiting())
            if (d.day == replica_.day() && !d.typed)
                replica_.apply(d.kind, d.code, d.took, d.gaveBack);
        layOver(0);
        connectGates([this, attempt] {
            if (!current(attempt))
                return;
            advance(Phase::Uploading);
            upload();
        });
    });
}

void VenueStore::settle() {
    // Before the lists are read: what an annulment gives back is then in them.
    if (journal_.doubts().empty())
        return loadAgain();
    advance(Phase::Settling);
    const size_t size = std::min(journal_.doubts().size(), kUploadBatch);
    std::vector<PgStatement> statements;
    for (size_t i = 0; i < size; ++i)
        statements.push_back({venuesql::kAnnul, venuesql::annulParams(journal_.doubts()[i])});
    runMarked(std::move(statements), [this, size](const PgRows& rows) {
        const auto answers = venuesql::readAnnuls(rows, size);
        if (!answers || rows.notDurable)
            return failed(whyNot(rows, "annulments without their answers"));
        for (const venuesql::AnnulAnswer& a : *answers) {
            const VenueDecision& d = journal_.doubts().front();
            if (a.annulled)
                tell("--Venue annulled: " + d.code + " at " + gateWords(d) + ", whose gate was refused",
                     "venue admission annulled: " + d.code + " at gateway " + identity_ + " " + gateWords(d) +
                         ", whose gate was refused");
            journal_.settled();
        }
        emit statusChanged();
        settle();
    });
}

void VenueStore::runMarked(std::vector<PgStatement> statements, std::function<void(const PgRows&)> then) {
    runMarked(std::move(statements), {}, std::move(then));
}

void VenueStore::runMarked(std::vector<PgStatement> statements, PgConnection::Then rest,
                           std::function<void(const PgRows&)> then) {
    // The mark of this gateway as seen makes the batch a write even when it
    // changes nothing else (entries the store has already, from an answer that
    // came too late): its commit then confirms that everything before it
    // reached the synchronous standby.
    statements.insert(statements.begin(), {venuesql::kSeen, venuesql::seenParams(recorder(), instance_)});
    const int attempt = attempt_;
    auto done = [this, attempt, then](PgRows rows) {
        if (current(attempt))
            then(rows);
    };
    if (rest)
        link_->runTransaction(std::move(statements), std::move(rest), kBulkTimeoutMs, std::move(done));
    else
        link_->runTransaction(std::move(statements), kBulkTimeoutMs, std::move(done));
}

void VenueStore::connectGates(std::function<void()> then) {
    // Connected before the gates need them: setting up a connection can take
    // longer than a gate may wait, and would make the store offline at once.
    auto left = std::make_shared<int>(static_cast<int>(gates_.size()));
    const int attempt = attempt_;
    for (auto& gate : gates_)
        gate->run("SELECT 1", {}, kBulkTimeoutMs, [this, left, attempt, then](PgRows rows) {
            if (!current(attempt))
                return;
            if (!rows.result)
                return failed(rows.result.reason);
            if (--*left == 0)
                then();
        });
}

void VenueStore::loadLists(std::function<void()> then) {
    const QByteArray day = replica_.day();
    const int attempt = attempt_;
    replica_.beginLoad();
    loader_.load(faces_.settings.Database, day, identity_, [this, then = std::move(then), day, attempt](VenueLoader::Loaded loaded) {
        if (!current(attempt))
            return replica_.endLoad();
        if (loaded.result && day != replica_.day())
            loaded.result = Result::failure(QStringLiteral("the day changed while the lists were loading"));
        if (!loaded.result) {
            failed(loaded.result.reason);
            return replica_.endLoad();
        }
        replica_.takeOver(std::move(*loaded.lists));
        typesMark_ = loaded.counters.typesMark;
        generation_ = loaded.counters.generation;
        lastId_ = loaded.counters.lastId;
        listSeq_ = loaded.counters.listSeq;
        seenIds_.clear();
        then();
        replica_.endLoad();
    });
}

void VenueStore::upload() {
    if (journal_.waiting().empty()) {
        if (const Result cleared = journal_.clearIfDone(); !cleared)
            faces_.to.add("--Venue journal not emptied: " + gbk::fromQString(cleared.reason));
        enter(Phase::Online);
        return;
    }
    // A batch in one transaction, sent at once: one commit to wait for, not
    // one per entry. Its entries leave the journal, and its conflicts count,
    // once it commits.
    // Its typed tickets are read and locked first, and each typed decision
    // checked against them with the rules; then the batch is written. Only
    // the front of the journal is uploaded, which nothing else takes away.
    const size_t size = std::min(journal_.waiting().size(), kUploadBatch);
    const Recorder by = recorder();
    PgConnection::Then writes = [this, size, by](const PgRows& rows) {
        auto locked = ticketsql::readLockedTickets(rows);
        // Nothing written: the answer then does not read, and the store goes offline.
        return locked ? ticketupload::writes(journal_.waiting(), size, std::move(*locked), by)
                      : std::vector<PgStatement>{};
    };
    runMarked({ticketupload::lock(journal_.waiting(), size)}, std::move(writes), [this, size](const PgRows& rows) {
        const auto answers = venuesql::readUploads(rows, size);
        if (!answers || rows.notDurable)
            return failed(whyNot(rows, "an upload without its rows"));
        for (const venuesql::UploadAnswer& a : *answers) {
            const VenueDecision& d = journal_.waiting().front();
            if (a.conflict)
                conflicted(d, a.rule);
            journal_.uploaded();
        }
        emit statusChanged();
        upload();
    });
}

void VenueStore::conflicted(const VenueDecision& d, const QByteArray& rule) {
    ++conflicts_;
    // A rule is named by the refusal it would have given.
    const auto named = ticketrules::ruleNamed(rule);
    const QByteArray why = rule.isEmpty() ? QByteArray(", and elsewhere too")
                           : named        ? ": " + ticketrules::refusalText(*named).trimmed()
                           : rule == "revoked" ? QByteArray(": revoked meanwhile")
                                               : QByteArray(": no such ticket in the store");
    tell("--Venue conflict: " + d.code + " entered at " + gateWords(d) + " while the store was offline" + why,
         "venue conflict: " + d.code + " entered at gateway " + identity_ + " " + gateWords(d) +
             " while the store was offline" + why);
}

void VenueStore::follow() {
    if (!online() || !link_->idle() || replica_.loading())
        return;
    replica_.setDay(dayOf(faces_.clock.now()));
    const int attempt = attempt_;
    // The first follow of a day: a gateway that finds the day marked by another gives back nothing.
    if (givenBack_ != replica_.day())
        giveBack(attempt);
    trim();
    if (++follows_ % kSeenEvery == 1) {
        lookAround();
        link_->run(venuesql::kInside, {PgValue::text(replica_.day())}, faces_.settings.StoreTimeoutMs,
                   [this, attempt](PgRows rows) {
                       if (!current(attempt))
                           return;
                       const auto inside = venuesql::readInside(rows);
                       if (!inside)
                           return failed(whyNot(rows, "an answer without rows"));
                       if (*inside != inside_) {
                           inside_ = *inside;
                           emit statusChanged();
                       }
                   });
        countPlaces(attempt);
        countLeases(attempt);
    }
    link_->run(venuesql::kCounters, {}, faces_.settings.StoreTimeoutMs, [this, attempt](PgRows rows) {
        if (!current(attempt))
            return;
        const auto counters = venuesql::readCounters(rows);
        if (!counters)
            return failed(whyNot(rows, "no change counters"));
        if (counters->generation != generation_ || counters->listSeq - listSeq_ > kListChangesAtMost ||
            counters->ticketSeq - replica_.tickets.copy().seq > kListChangesAtMost) {
            // The lists were changed by hand, or too much to take in change by change.
            loadLists([] {});
            return;
        }
        if (counters->lastId > lastId_) {
            const QByteArray day = replica_.day();
            link_->run(venuesql::kChangesSince,
                       venuesql::changesParams(day, std::max<qint64>(0, lastId_ - kLateIds), recorder()),
                       faces_.settings.StoreTimeoutMs, [this, day, attempt](PgRows answer) {
                           if (!current(attempt))
                               return;
                           const auto changes = venuesql::readChanges(answer);
                           if (!changes)
                               return failed(whyNot(answer, "changes that do not read"));
                           if (day != replica_.day())
                               return;
                           for (const venuesql::Change& c : *changes) {
                               lastId_ = std::max(lastId_, c.id);
                               if (seenIds_.insert(c.id).second)
                                   followed(c);
                           }
                           seenIds_.erase(seenIds_.begin(), seenIds_.lower_bound(lastId_ - kLateIds));
                       });
        }
        if (counters->ticketSeq > replica_.tickets.copy().seq)
            followTickets(attempt);
        if (counters->typesMark != typesMark_)
            followTypes(attempt, counters->typesMark);
        // After the admissions: an annulment gives a code back after the admission that took it.
        if (counters->listSeq > listSeq_)
            link_->run(venuesql::kListChangesSince, venuesql::listChangesParams(listSeq_, kListChangesAtMost),
                       faces_.settings.StoreTimeoutMs, [this, attempt](PgRows answer) {
                           if (!current(attempt))
                               return;
                           const auto changes = venuesql::readListChanges(answer);
                           if (!changes)
                               return failed(whyNot(answer, "list changes that do not read"));
                           for (const venuesql::ListChange& c : *changes)
                               if (c.seq > listSeq_) {  // else taken in by a load meanwhile
                                   listSeq_ = c.seq;
                                   replica_.applyListChange(c.list == venuesql::ListChange::List::Card
                                                                ? VenueReplica::List::Card
                                                                : VenueReplica::List::Valid,
                                                            c.added, c.code);
                               }
                       });
    });
}

void VenueStore::followed(const venuesql::Change& c) {
    // A typed ticket's admission moves its use; the lists know nothing of it.
    const QDateTime at = ticketrules::wallClock(c.at.toLocalTime());
    if (!replica_.tickets.find(c.code))
        return replica_.apply(c.kind, c.code, c.took, c.gaveBack);
    if (c.kind == Kind::Exit)
        replica_.tickets.left(c.code, at.date());
    else
        replica_.tickets.entered(c.code, at);
    replica_.saveTicketsSoon();
}

void VenueStore::lookAround() {
    // Marked seen, then the gateways that could be taken for this one: the
    // same GateNo under another identity (each package starts with the same
    // one), or another run of this identity (a site folder copied whole).
    const int attempt = attempt_;
    link_->run(venuesql::kSeen, venuesql::seenParams(recorder(), instance_), faces_.settings.StoreTimeoutMs,
               [this, attempt](PgRows rows) {
                   if (current(attempt) && !rows.result)
                       failed(rows.result.reason);
               });
    link_->run(venuesql::kLookAlikes, venuesql::seenParams(recorder(), instance_), faces_.settings.StoreTimeoutMs,
               [this, attempt](PgRows rows) {
                   if (!current(attempt))
                       return;
                   const auto alikes = venuesql::readLookAlikes(rows);
                   if (!alikes)
                       return failed(whyNot(rows, "an answer that does not read"));
                   for (const venuesql::LookAlike& a : *alikes) {
                       const QByteArray key = a.identity + '\t' + a.gateNo + (a.sameIdentity ? "\t=" : "");
                       if (toldAlikes_.contains(key))
                           continue;
                       toldAlikes_.insert(key);
                       const QByteArray words =
                           a.sameIdentity
                               ? "another gateway runs under this gateway's identity " + a.identity +
                                     ": give each site its own"
                               : "gateway " + a.identity + " shows the same GateNo " + a.gateNo + " as gateway " +
                                     identity_ + ": give each gateway its own GateNo";
                       tell("--Venue: " + gbk::fromUtf8(words), "venue: " + words);
                   }
               });
}

void VenueStore::decideTicket(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided,
                              int attempt, bool fromPool) {
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(d.at), Qt::ISODateWithMs);
    connectionFor(d.gate).run(
        d.kind == Kind::Exit ? ticketsql::kTypedExit : ticketsql::kTypedEntry,
        ticketsql::typedParams(d, recorder(), ticketrules::wallClock(at), kLeaseLow, fromPool),
        faces_.settings.StoreTimeoutMs,
        [this, d, at, context, guarded, decided = std::move(decided), attempt](PgRows rows) mutable {
            const auto answer = ticketsql::readTyped(rows);
            if (!answer || rows.notDurable) {
                const bool inDoubt = rows.inDoubt() || rows.result.ok;
                failed(whyNot(rows, "an answer that does not read"));
                return deliver(decideHere(d, inDoubt), true, context, guarded, decided);
            }
            using Answer = ticketsql::TypedAnswer::Kind;
            if (answer->kind == Answer::Unknown &&
                (d.kind == Kind::Entry ? answer->listed : answer->usedToday))
                return decideByLists(std::move(d), context, guarded, std::move(decided), attempt);
            if (answer->kind == Answer::LeaseEmpty) {
                topUp(d.gate);
                return decideTicket(std::move(d), context, guarded, std::move(decided), attempt, true);
            }
            Outcome outcome = d.kind == Kind::Exit ? Outcome::NoEntry
                              : answer->usedToday  ? Outcome::Used
                                                   : Outcome::Invalid;
            if (answer->kind == Answer::Decided && d.kind == Kind::Exit)
                outcome = Outcome::Left;
            else if (answer->kind == Answer::Decided)
                outcome = answer->rule == ticketrules::Rule::None     ? Outcome::Admitted
                          : answer->rule == ticketrules::Rule::UsedUp ? Outcome::Used
                                                                      : Outcome::Refused;
            // A typed ticket stays off the lists: only the day's log records it.
            if (opens(outcome))
                logAdmission(d);
            if (outcome == Outcome::Admitted) {
                replica_.tickets.entered(d.code, ticketrules::wallClock(at));
                tookPlace(d.gate);
            } else if (outcome == Outcome::Left) {
                replica_.tickets.left(d.code, at.date());
                replica_.saveTicketsSoon();
            }
            if (answer->topUp)
                topUp(d.gate);
            if (outcome == Outcome::Refused && answer->rule == ticketrules::Rule::Full)
                trim();
            refusedBy_ = answer->kind == Answer::Decided ? answer->rule : ticketrules::Rule::None;
            deliver(outcome, false, context, guarded, decided);
        });
}

void VenueStore::topUp(char gate) {
    if (toppingUp_.contains(gate) || !link_)
        return;
    toppingUp_.insert(gate);
    const qint64 taken = placesTaken_[gate];
    link_->runTransaction(ticketsql::topUp(ticketsql::leaseOf(identity_, gate), kLeasePlaces),
                          faces_.settings.StoreTimeoutMs, [this, gate, taken](const PgRows& rows) {
                              toppingUp_.remove(gate);
                              if (const auto places = ticketsql::readPlaces(rows))
                                  leaseTold(gate, *places, taken);
                          });
}

void VenueStore::tookPlace(char gate) {
    if (!replica_.tickets.takePlace(gate))
        return;
    ++placesTaken_[gate];
    replica_.saveTicketsSoon();
}

void VenueStore::leaseTold(char gate, qint64 places, qint64 takenWhenAsked) {
    // The gate's entries that answered after the question may have taken
    // their places after the answer's snapshot: counted as taken all the
    // same, so that the copy never holds more than the store.
    replica_.tickets.setLease(gate, places - (placesTaken_[gate] - takenWhenAsked));
    replica_.saveTicketsSoon();
}

void VenueStore::countLeases(int attempt) {
    auto taken = std::make_shared<std::map<char, qint64>>(placesTaken_);
    link_->run(ticketsql::kLeasesOf, {PgValue::text(identity_)}, faces_.settings.StoreTimeoutMs,
               [this, attempt, taken](PgRows rows) {
                   const auto leases = ticketsql::readLeases(rows, identity_);
                   if (!current(attempt) || !leases)
                       return;
                   for (const auto& [gate, places] : *leases)
                       leaseTold(gate, places, (*taken)[gate]);
               });
}

void VenueStore::followTypes(int attempt, const QByteArray& mark) {
    // A types file puts every lease back into the pool: until the store says
    // what they hold again, the copy holds none.
    forgetLeases();
    link_->run(ticketsql::kTypes, {}, faces_.settings.StoreTimeoutMs, [this, attempt](PgRows rows) {
        auto types = ticketsql::readTypes(rows);
        if (!current(attempt) || !types)
            return;
        types->capacity = replica_.tickets.copy().types.capacity;
        replica_.tickets.setTypes(std::move(*types));
        replica_.saveTicketsSoon();
    });
    link_->run(ticketsql::kCapacity, {}, faces_.settings.StoreTimeoutMs, [this, attempt, mark](PgRows rows) {
        const auto places = ticketsql::readCapacity(rows);
        if (!current(attempt) || !places)
            return;
        TicketTypes types = replica_.tickets.copy().types;
        types.capacity = places->capacity;
        replica_.tickets.setTypes(std::move(types));
        typesMark_ = mark;  // both read
        replica_.saveTicketsSoon();
    });
}

void VenueStore::followTickets(int attempt) {
    // Changes may commit out of the order of their numbers (an annulment
    // takes no lock): the last ones are looked at again; taking a change
    // twice changes nothing.
    const qint64 after = std::max<qint64>(0, replica_.tickets.copy().seq - kLateIds);
    link_->run(ticketsql::kTicketsSince, ticketsql::ticketsSinceParams(after, kListChangesAtMost),
               faces_.settings.StoreTimeoutMs, [this, attempt](PgRows rows) {
                   if (!current(attempt))
                       return;
                   const auto tickets = ticketsql::readTickets(rows);
                   if (!tickets)
                       return failed(whyNot(rows, "ticket changes that do not read"));
                   for (const ticketsql::TicketAnswer& t : *tickets)
                       replica_.tickets.changed(t.ticket, t.seq);
                   if (!tickets->empty())
                       replica_.saveTicketsSoon();
               });
}

void VenueStore::trim() {
    // Only while the pool runs low, and only leases above a fair share of the
    // free places as last counted. The copy is lowered before the store is:
    // an offline gate never counts on places the store has taken back.
    if (trimming_ || !link_ || !counted_ || counted_->capacity <= 0 || counted_->pool >= kLeasePlaces)
        return;
    const qint64 share = counted_->share();
    const std::map<char, qint64> leases = replica_.tickets.copy().leases;
    bool over = false;
    for (const auto& [gate, places] : leases)
        if (places > share) {
            replica_.tickets.setLease(gate, share);
            over = true;
        }
    if (!over)
        return;
    replica_.saveTicketsSoon();
    trimming_ = true;
    const int attempt = attempt_;
    auto taken = std::make_shared<std::map<char, qint64>>(placesTaken_);
    link_->run(ticketsql::kTrim, ticketsql::trimParams(identity_, share), faces_.settings.StoreTimeoutMs,
               [this, attempt, taken](PgRows rows) {
                   trimming_ = false;
                   if (!current(attempt))
                       return;
                   const auto trimmed = ticketsql::readLeases(rows, identity_);
                   if (!trimmed)
                       return failed(whyNot(rows, "an answer that does not read"));
                   for (const auto& [gate, places] : *trimmed)
                       leaseTold(gate, places, (*taken)[gate]);
               });
}

void VenueStore::forgetLeases() {
    for (const auto& [gate, places] : replica_.tickets.copy().leases)
        replica_.tickets.setLease(gate, 0);
    replica_.saveTicketsSoon();
}

void VenueStore::giveBack(int attempt) {
    const QByteArray day = replica_.day();
    link_->run(ticketsql::kGiveBack, {PgValue::text(day)}, faces_.settings.StoreTimeoutMs,
               [this, attempt, day](PgRows rows) {
                   if (!current(attempt))
                       return;
                   const auto places = ticketsql::readPlaces(rows);
                   if (!places)
                       return failed(whyNot(rows, "an answer that does not read"));
                   givenBack_ = day;
                   if (*places > 0)
                       faces_.to.add("--Venue: " + counted(*places, "place", "places") +
                                     " of visitors inside at the day's end given back");
               });
}

void VenueStore::countPlaces(int attempt) {
    link_->run(ticketsql::kCapacity, {}, faces_.settings.StoreTimeoutMs, [this, attempt](PgRows rows) {
        const auto places = ticketsql::readCapacity(rows);
        if (!current(attempt) || !places)
            return;
        counted_ = *places;
        const qint64 free = places->capacity > 0 ? places->pool + places->leased : -1;
        limited_ = free >= 0;
        if (free != freePlaces_) {
            freePlaces_ = free;
            emit statusChanged();
        }
    });
}
