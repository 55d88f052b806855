#pragma once

#include "core/admission/CodeStore.h"
#include "core/gates/GateTraffic.h"
#include "core/state/Context.h"
#include "core/state/GateTable.h"
#include "core/state/PaneSink.h"
#include "core/state/Switch.h"
#include "core/state/TextField.h"
#include "monitor/CountedValidator.h"
#include "monitor/MonitorServer.h"
#include "monitor/ScanTally.h"
#include "monitor/ServiceFigures.h"
#include "monitor/SnapshotBoard.h"
#include "monitor/VenueFigures.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The gateway seen from outside, on the loop's side: it counts scans, makes
// a snapshot of everything the endpoint and the service manager are told,
// publishes it four times a second for the endpoint's thread, and pings the
// systemd watchdog from the loop, so that a stuck loop stops the pings.
class Monitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kPublishMs = 250;

    struct Faces {
        const QByteArray& Listen;  // [Monitor] Listen; empty: no endpoint
        const TextField& GateNo;   // the gateway's names, which tell a venue's pages apart
        const TextField& GateName;
        const GateTable& gates;
        const GateTraffic& traffic;  // the listener's counters
        const CodeStore& codes;
        const ServiceFigures& service;
        const Switch& chkUseCloud;
        const CountedValidator& validation;
        PaneSink& from;     // mmDebugFrom: where the endpoint listens, or why it does not
        PaneSink& journal;  // the operator's journal: why it does not, without the time
        const Clock& clock;
    };

    explicit Monitor(Faces faces, QObject* parent = nullptr);
    ~Monitor() override;

    // Told of every decided scan (the gateway adds it as an observer).
    ScanTally tally;

    // A shared store's venue-wide figures replace this gateway's own.
    void setVenueFigures(const VenueFigures* venue) { venue_ = venue; }
    // The whole venue's board, served at /venue.
    void setVenueBoard(std::function<std::shared_ptr<const VenueBoard>()> board) { venueBoard_ = std::move(board); }

    // Opens the endpoint when Listen names one, starts publishing and the
    // watchdog pings. A Listen that does not read, or an address in use,
    // costs one pane line and the endpoint; the gateway runs on.
    void start();
    // The orderly end: STOPPING=1, publishing and pings stopped, the endpoint closed.
    void stop();
    // Makes and publishes the snapshot now; the timer does it every kPublishMs.
    void publish();
    // The gate port has opened: READY=1 to systemd the first time.
    void gatesListening();

    // The endpoint's port; 0 when there is none.
    quint16 endpointPort() const { return server_ ? server_->port() : 0; }

private:
    void openEndpoint();
    std::shared_ptr<const MonitorSnapshot> snapshot();
    QByteArray statusLine();

    Faces faces_;
    const VenueFigures* venue_ = nullptr;
    std::function<std::shared_ptr<const VenueBoard>()> venueBoard_;
    SnapshotBoard board_;
    std::unique_ptr<MonitorServer> server_;
    QTimer publishTimer_;
    QTimer watchdogTimer_;
    bool toldReady_ = false;
    QByteArray toldStatus_;
};
