#pragma once

#include "core/admission/CodeStore.h"
#include "core/state/Context.h"
#include "core/state/GateSlot.h"
#include "core/state/PaneSink.h"
#include "core/state/TextField.h"
#include "core/state/VenueSettings.h"
#include "venue/PgConnection.h"
#include "venue/VenueDecision.h"
#include "venue/VenueJournal.h"
#include "venue/VenueReplica.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <set>

// The code lists of a venue, shared by its gateways in one database: each
// decision is one statement there, so a ticket enters once at any entrance.
// The gate hears "open" only after the store committed it.
//
// Each gate has a connection of its own, so no gate waits for another's
// statement; a sixth follows the other gateways' admissions, uploads the
// journal and loads the lists. A call that fails or has no answer within
// StoreTimeoutMs makes the store offline: scans are then refused (policy
// closed) or decided against the replica and journaled (policy local). Three
// probes in a row answered in time, the journal uploaded and the lists loaded
// again bring it back.
class VenueStore : public QObject, public CodeStore {
    Q_OBJECT
public:
    struct Faces {
        const VenueSettings& settings;
        const TextField& GateNo;  // names this gateway in the store
        PaneSink& to;             // mmDebugTo: offline, online, conflicts
        Clock& clock;
        const QString& baseDir;   // the site: the replica, the journal and Log/
    };

    explicit VenueStore(Faces faces, QObject* parent = nullptr);
    ~VenueStore() override;

    // Reads the replica and the journal that the disk holds, then connects.
    void start();
    // Writes the replica and drops the connections: the end of the run.
    void stop();

    void admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) override;
    void leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) override;
    void admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) override;
    bool contains(List list, QByteArrayView code) const override { return display(list).contains(code); }
    const CodeList& display(List list) const override;
    void reload() override;

    bool online() const { return health_ == Health::Online; }
    int journalWaiting() const { return static_cast<int>(journal_.waiting().size()); }
    int conflicts() const { return conflicts_; }
    // Entries minus exits today at all the venue's gateways, as last counted
    // by the store (every few seconds while online).
    qint64 inside() const { return inside_; }

signals:
    void listsLoaded();
    // Online or offline, the journal or the conflicts changed.
    void statusChanged();
    // What the operator's journal tells of the store, in words: offline,
    // online, conflicts (naming this gateway and the gate).
    void operatorLine(const QByteArray& words);

private:
    enum class Health { Starting, Online, Offline };

    VenueDecision decisionFor(const Gate& gate, VenueDecision::Kind kind, const QByteArray& code);
    void decide(VenueDecision d, QPointer<QObject> context, bool guarded, Decided decided, int attempt = 0);
    Outcome decideHere(VenueDecision& d);
    void recordHere(const VenueDecision& d);
    void admitted(const VenueDecision& d);
    void logAdmission(const VenueDecision& d);
    PgConnection& connectionFor(const QByteArray& gate);
    std::vector<PgValue> paramsOf(const VenueDecision& d) const;

    void failed(const QString& reason);
    void probe();
    void sync();
    void loadLists(std::function<void()> then);
    void connectGates(std::function<void()> then);
    void upload();
    void follow();

    Faces faces_;
    VenueReplica replica_;
    VenueJournal journal_;
    // A to D, then one for the connections whose gate holds no slot.
    std::array<std::unique_ptr<PgConnection>, kGateCount + 1> gates_;
    std::unique_ptr<PgConnection> link_;  // follows, uploads, loads
    Health health_ = Health::Starting;
    bool syncing_ = false;
    int probesInTime_ = 0;
    int conflicts_ = 0;
    qint64 inside_ = 0;
    bool journalFailing_ = false;
    bool logFailing_ = false;
    QTimer probeTimer_;
    QTimer followTimer_;
    int follows_ = 0;
    qint64 generation_ = -1;
    qint64 lastId_ = 0;
    std::set<qint64> seenIds_;  // applied admissions near lastId_, which may commit out of order
};
