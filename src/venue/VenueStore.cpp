#include "venue/VenueStore.h"

#include "core/admission/DailyLog.h"
#include "core/admission/MatchKey.h"
#include "core/text/Gbk.h"
#include "venue/VenueSchema.h"
#include "venue/VenueSql.h"

#include <QUuid>

namespace {

using Kind = VenueDecision::Kind;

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
constexpr int kSeenEvery = 10;  // follows between two marks of this gateway as seen
// Journal entries uploaded in one transaction: few enough that the rows it
// locks until its commit do not hold the other gateways' gates for long.
constexpr size_t kUploadBatch = 50;

QByteArray byteaOf(const QByteArray& text) {
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : text;
}

QByteArray yesNo(bool on) { return on ? "true" : "false"; }

// The calendar day of a local time, as the store keys "today".
QByteArray dayOf(const QDateTime& t) { return t.date().toString(Qt::ISODate).toLatin1(); }

}  // namespace

VenueStore::VenueStore(Faces faces, QObject* parent)
    : QObject(parent),
      faces_(faces),
      replica_(faces.baseDir + QStringLiteral("/Venue"), faces.to, this),
      journal_(faces.baseDir + QStringLiteral("/Venue/journal.txt")) {
    probeTimer_.setSingleShot(true);
    connect(&probeTimer_, &QTimer::timeout, this, [this] { probe(); });
    followTimer_.setInterval(kFollowMs);
    connect(&followTimer_, &QTimer::timeout, this, [this] { follow(); });
    connect(&replica_.valid, &CodeList::reset, this, &VenueStore::listsLoaded);
}

VenueStore::~VenueStore() = default;

void VenueStore::start() {
    replica_.loadFromDisk(dayOf(faces_.clock.now()));
    int skipped = 0;
    if (const Result read = journal_.load(skipped); !read)
        faces_.to.add("--Venue journal not read: " + gbk::fromQString(read.reason));
    if (skipped > 0)
        faces_.to.add("--Venue journal: " + QByteArray::number(skipped) + " damaged lines skipped");
    // The server gives a gate's statement up a quarter before the gateway
    // does: one that the gateway decided without must not commit after it.
    const int serverLimitMs = std::max(1, faces_.settings.StoreTimeoutMs * 3 / 4);
    for (auto& gate : gates_)
        gate = std::make_unique<PgConnection>(faces_.settings.Database, serverLimitMs, this);
    link_ = std::make_unique<PgConnection>(faces_.settings.Database, kBulkTimeoutMs, this);
    sync();
}

void VenueStore::stop() {
    probeTimer_.stop();
    followTimer_.stop();
    // Dropped unanswered: the gates are closing with the run.
    for (auto& gate : gates_)
        gate.reset();
    link_.reset();
    replica_.finishSaves();
}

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
    if (online())
        loadLists([] {});
    else
        faces_.to.add("--Venue store offline: the lists stay as they are");
}

VenueDecision VenueStore::decisionFor(const Gate& gate, Kind kind, const QByteArray& code) {
    VenueDecision d;
    d.nonce = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QDateTime now = faces_.clock.now();
    d.at = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
    d.day = dayOf(now);
    d.kind = kind;
    const qsizetype zero = code.indexOf('\0');
    d.code = zero < 0 ? code : code.left(zero);
    d.gate = gate.slot >= 0 && gate.slot < kGateCount ? QByteArray(1, static_cast<char>('A' + gate.slot)) : QByteArray();
    d.serial = gate.serial;
    return d;
}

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

PgConnection& VenueStore::connectionFor(const QByteArray& gate) {
    // The connections without a slot share the last one: they never wait for gate A.
    const int slot = gate.isEmpty() ? kGateCount : gate[0] - 'A';
    return slot >= 0 && slot < static_cast<int>(gates_.size()) ? *gates_[static_cast<size_t>(slot)] : *link_;
}

std::vector<PgValue> VenueStore::paramsOf(const VenueDecision& d) const {
    return {PgValue::raw(matchkey::key(d.code)),
            PgValue::raw(d.code),
            PgValue::text(d.day),
            PgValue::text(d.nonce),
            PgValue::text(d.at),
            PgValue::text(gbk::toUtf8(faces_.GateNo.text())),
            PgValue::text(d.gate),
            PgValue::text(gbk::toUtf8(d.serial))};
}

void VenueStore::decide(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt) {
    replica_.setDay(d.day);
    if (health_ != Health::Online) {
        const Outcome outcome = decideHere(d);
        if (!guarded || context)
            decided(outcome);
        return;
    }
    const char* sql = d.kind == Kind::Card  ? venuesql::kCard
                      : d.kind == Kind::Exit ? (d.multi ? venuesql::kMultiExit : venuesql::kExit)
                      : d.staff              ? venuesql::kStaffEntry
                                             : venuesql::kEntry;
    connectionFor(d.gate).run(
        sql, paramsOf(d), faces_.settings.StoreTimeoutMs,
        [this, d, context, guarded, decided = std::move(decided), attempt](PgRows rows) mutable {
            if (!rows.result || rows.rows.empty() || rows.rows[0].empty()) {
                failed(rows.result ? QStringLiteral("an answer without rows") : rows.result.reason);
                // Decided here with the same nonce: should the statement have
                // committed after all, the upload then changes nothing.
                decide(std::move(d), context, guarded, std::move(decided), attempt);
                return;
            }
            const std::vector<QByteArray>& r = rows.rows[0];
            const bool yes = r[0] != "0";
            Outcome outcome = Outcome::Invalid;
            switch (d.kind) {
            case Kind::Entry:
                if (yes) {
                    outcome = Outcome::Admitted;
                    d.took = !d.staff;
                } else if (!d.staff && r.size() == 3 && r[1] != "0") {
                    outcome = Outcome::Used;
                } else if (!d.staff && r.size() == 3 && r[2] != "0") {
                    // Another gateway took the code after this statement looked: asked again, it is used.
                    if (attempt < 3) {
                        decide(std::move(d), context, guarded, std::move(decided), attempt + 1);
                        return;
                    }
                    outcome = Outcome::Used;
                }
                break;
            case Kind::Exit:
                outcome = yes ? Outcome::Left : Outcome::NoEntry;
                d.gaveBack = yes && d.multi;
                break;
            case Kind::Card:
                outcome = yes ? Outcome::Admitted : Outcome::Invalid;
                break;
            }
            if (outcome == Outcome::Admitted || outcome == Outcome::Left)
                admitted(d);
            if (!guarded || context)
                decided(outcome);
        });
}

CodeStore::Outcome VenueStore::decideHere(VenueDecision& d) {
    if (faces_.settings.OfflinePolicy == VenueSettings::Offline::Closed)
        return Outcome::Offline;
    const ListRules::Record record = [this, &d] {
        d.took = d.kind == Kind::Entry && !d.staff;
        d.gaveBack = d.kind == Kind::Exit && d.multi;
        recordHere(d);
    };
    ListRules& rules = replica_.rules;
    const Outcome outcome = d.kind == Kind::Card   ? rules.card(d.code, record)
                            : d.kind == Kind::Exit ? rules.exit(d.code, d.multi, record)
                                                   : rules.entry(d.code, d.staff, record);
    replica_.saveSoon();
    return outcome;
}

void VenueStore::recordHere(const VenueDecision& d) {
    const Result journaled = journal_.append(d);
    if (journaled.ok == journalFailing_) {
        journalFailing_ = !journaled;
        faces_.to.add(journaled ? QByteArray("--Venue journal written again")
                                : "--Venue journal not written: " + gbk::fromQString(journaled.reason));
    }
    logAdmission(d);
    emit statusChanged();
}

void VenueStore::admitted(const VenueDecision& d) {
    replica_.apply(d.kind, d.code, d.took, d.gaveBack);
    logAdmission(d);
}

void VenueStore::logAdmission(const VenueDecision& d) {
    // The site's own record of the day, named after the day of the scan.
    if (d.kind == Kind::Exit)
        return;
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
    const bool wasUp = health_ != Health::Offline;
    health_ = Health::Offline;
    syncing_ = false;
    probesInTime_ = 0;
    followTimer_.stop();
    if (wasUp) {
        faces_.to.add("--Venue store offline: " + gbk::fromQString(reason));
        emit statusChanged();
    }
    if (!probeTimer_.isActive())
        probeTimer_.start(kProbeIdleMs);
}

void VenueStore::probe() {
    if (syncing_ || !link_)
        return;
    link_->run("SELECT 1", {}, faces_.settings.StoreTimeoutMs, [this](PgRows rows) {
        if (!rows.result) {
            probesInTime_ = 0;
            probeTimer_.start(kProbeIdleMs);
            return;
        }
        if (++probesInTime_ >= kProbesNeeded)
            sync();
        else
            probeTimer_.start(kProbeAgainMs);
    });
}

void VenueStore::sync() {
    syncing_ = true;
    probeTimer_.stop();
    venueschema::ensure(*link_, kBulkTimeoutMs, [this](Result made) {
        if (!made) {
            failed(made.reason);
            return;
        }
        loadLists([this] {
            // The journal's decisions are not in the store yet: the new copy must show them.
            for (const VenueDecision& d : journal_.waiting())
                if (d.day == replica_.day())
                    replica_.apply(d.kind, d.code, d.took, d.gaveBack);
            connectGates([this] { upload(); });
        });
    });
}

void VenueStore::connectGates(std::function<void()> then) {
    // Connected before the gates need them: setting up a connection can take
    // longer than a gate may wait, and would make the store offline at once.
    auto left = std::make_shared<int>(static_cast<int>(gates_.size()));
    auto failedOnce = std::make_shared<bool>(false);
    for (auto& gate : gates_)
        gate->run("SELECT 1", {}, kBulkTimeoutMs, [this, left, failedOnce, then](PgRows rows) {
            if (*failedOnce)
                return;
            if (!rows.result) {
                *failedOnce = true;
                failed(rows.result.reason);
                return;
            }
            if (--*left == 0)
                then();
        });
}

void VenueStore::loadLists(std::function<void()> then) {
    struct Loading {
        std::vector<QByteArray> lists[3];  // valid, card, used
        bool failed = false;               // the rest of the load is dropped
    };
    auto loading = std::make_shared<Loading>();
    // Keeps the codes of one list; true when the load goes on.
    auto keep = [this, loading](const PgRows& rows, int list) {
        if (loading->failed)
            return false;
        if (!rows.result) {
            loading->failed = true;
            failed(rows.result.reason);
            return false;
        }
        auto& codes = loading->lists[list];
        codes.reserve(rows.rows.size());
        for (const auto& row : rows.rows)
            codes.push_back(row[0]);
        return true;
    };
    // The counters first: admissions after them are applied again, which changes nothing.
    link_->run(venuesql::kCounters, {}, kBulkTimeoutMs, [this, loading, keep, then](PgRows counters) {
        if (!counters.result || counters.rows.empty())
            return failed(counters.result ? QStringLiteral("no change counters") : counters.result.reason);
        const qint64 generation = counters.rows[0][0].toLongLong();
        const qint64 lastId = counters.rows[0][1].toLongLong();
        const QByteArray day = replica_.day();
        link_->run(venuesql::kValidCodes, {}, kBulkTimeoutMs, [keep](PgRows rows) { keep(rows, 0); }, true);
        link_->run(venuesql::kCardCodes, {}, kBulkTimeoutMs, [keep](PgRows rows) { keep(rows, 1); }, true);
        link_->run(
            venuesql::kUsedCodes, {PgValue::text(day)}, kBulkTimeoutMs,
            [this, loading, keep, then, generation, lastId, day](PgRows rows) {
                if (!keep(rows, 2))
                    return;
                if (day != replica_.day())
                    return failed(QStringLiteral("the day changed while the lists were loading"));
                replica_.replace(loading->lists[0], loading->lists[1], loading->lists[2]);
                generation_ = generation;
                lastId_ = lastId;
                seenIds_.clear();
                then();
            },
            true);
    });
}

void VenueStore::upload() {
    if (journal_.waiting().empty()) {
        if (const Result cleared = journal_.clearIfDone(); !cleared)
            faces_.to.add("--Venue journal not emptied: " + gbk::fromQString(cleared.reason));
        const bool wasOnline = health_ == Health::Online;
        health_ = Health::Online;
        syncing_ = false;
        followTimer_.start();
        if (!wasOnline) {
            faces_.to.add("--Venue store online");
            emit statusChanged();
        }
        return;
    }
    // A batch in one transaction, sent at once: one commit to wait for, not
    // one per entry. Its entries leave the journal, and its conflicts count,
    // once it commits.
    const size_t size = std::min(journal_.waiting().size(), kUploadBatch);
    std::vector<PgStatement> statements;
    statements.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const VenueDecision& d = journal_.waiting()[i];
        std::vector<PgValue> params = paramsOf(d);
        params.push_back(PgValue::text(VenueDecision::kindName(d.kind)));
        params.push_back(PgValue::text(yesNo(d.took)));
        params.push_back(PgValue::text(yesNo(d.gaveBack)));
        params.push_back(PgValue::text(yesNo(d.staff)));
        statements.push_back({venuesql::kUpload, std::move(params)});
    }
    link_->runTransaction(std::move(statements), kBulkTimeoutMs, [this, size](PgRows rows) {
        if (!rows.result || rows.rows.size() != size)
            return failed(rows.result ? QStringLiteral("an upload without its rows") : rows.result.reason);
        for (size_t i = 0; i < size; ++i) {
            const VenueDecision& d = journal_.waiting().front();
            if (rows.rows[i].size() > 1 && rows.rows[i][1] != "0") {
                ++conflicts_;
                faces_.to.add("--Venue conflict: " + d.code + " entered at gate " + d.gate +
                              " while the store was offline, and elsewhere too");
            }
            journal_.uploaded();
        }
        emit statusChanged();
        upload();
    });
}

void VenueStore::follow() {
    if (!online() || !link_->idle())
        return;
    replica_.setDay(dayOf(faces_.clock.now()));
    if (++follows_ % kSeenEvery == 1) {
        link_->run(venuesql::kSeen, {PgValue::text(gbk::toUtf8(faces_.GateNo.text()))},
                   faces_.settings.StoreTimeoutMs, [this](PgRows rows) {
                       if (!rows.result)
                           failed(rows.result.reason);
                   });
        link_->run(venuesql::kInside, {PgValue::text(replica_.day())}, faces_.settings.StoreTimeoutMs,
                   [this](PgRows rows) {
                       if (!rows.result || rows.rows.empty())
                           return failed(rows.result ? QStringLiteral("an answer without rows") : rows.result.reason);
                       if (const qint64 inside = rows.rows[0][0].toLongLong(); inside != inside_) {
                           inside_ = inside;
                           emit statusChanged();
                       }
                   });
    }
    link_->run(venuesql::kCounters, {}, faces_.settings.StoreTimeoutMs, [this](PgRows counters) {
        if (!counters.result || counters.rows.empty())
            return failed(counters.result ? QStringLiteral("no change counters") : counters.result.reason);
        if (counters.rows[0][0].toLongLong() != generation_) {
            // The lists were imported again.
            loadLists([] {});
            return;
        }
        if (counters.rows[0][1].toLongLong() <= lastId_)
            return;
        const QByteArray day = replica_.day();
        link_->run(venuesql::kChangesSince,
                   {PgValue::text(day), PgValue::text(QByteArray::number(std::max<qint64>(0, lastId_ - kLateIds))),
                    PgValue::text(gbk::toUtf8(faces_.GateNo.text()))},
                   faces_.settings.StoreTimeoutMs, [this, day](PgRows rows) {
                       if (!rows.result)
                           return failed(rows.result.reason);
                       if (day != replica_.day())
                           return;
                       for (const auto& row : rows.rows) {
                           const qint64 id = row[0].toLongLong();
                           lastId_ = std::max(lastId_, id);
                           if (!seenIds_.insert(id).second)
                               continue;
                           const Kind kind = row[1] == "exit" ? Kind::Exit : row[1] == "card" ? Kind::Card : Kind::Entry;
                           replica_.apply(kind, byteaOf(row[2]), row[3] == "t", row[4] == "t");
                       }
                       seenIds_.erase(seenIds_.begin(), seenIds_.lower_bound(lastId_ - kLateIds));
                   });
    });
}

