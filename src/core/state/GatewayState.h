#pragma once

#include "core/state/CloseMode.h"
#include "core/state/Context.h"
#include "core/state/GateTable.h"
#include "core/state/ListPaneSwitch.h"
#include "core/state/ScanRules.h"
#include "core/state/Switch.h"
#include "core/state/TextField.h"
#include "core/state/VenueSettings.h"
#include "core/state/TrafficPane.h"
#include "core/state/UpdateSettings.h"

#include <QObject>

// The run's state as the settings file and the window see it: it owns every
// value, each with its change signal. Core components never take it whole;
// each is handed the slices it uses (a pane, the gate table, a switch, the
// scan rules).
class GatewayState : public QObject, public ScanRulesSource {
    Q_OBJECT
public:
    explicit GatewayState(Context& context, QObject* parent = nullptr);

    Context& context;

    // Traffic panes.
    TrafficPane mmDebugFrom{"mmDebugFrom"};
    TrafficPane mmDebugTo{"mmDebugTo"};
    // The operator's journal (standard error when headless): what happened, in
    // words, beside the panes' raw lines; written by OperatorJournal and by
    // the components whose failures it tells.
    TrafficPane journal{"journal"};

    // Gate slots A-D and their keep-open latches.
    GateTable gates;

    // Switches (settings keys in brackets).
    Switch chkUseCloud{false};  // [UseCloud] relay to the cloud instead of answering locally
    Switch chkStr{true};        // [ShowStr] raw text lines of reads in the panes
    Switch chkHex{true};        // [ShowHex] hex lines of reads in the panes
    Switch chkMini{false};      // [MiniMode] compact window
    Switch chkKeep{false};      // [Keep] gate buttons latch (keep-open)
    Switch chkUseAPI{false};    // [UseAPI] ask the validation service about refused codes

    // Edit boxes of the service settings (texts as typed; converted when used).
    TextField edtLocalPort{"23460"};
    TextField edtServer{"127.0.0.1"};
    TextField edtRemotePort{"23460"};
    TextField edtMulitCode;     // the multi-code box; MulitCode follows it when it loses focus

    // Settings values held as fields.
    TextField GateNo{"Game0001"};
    TextField GateName{"TestGame"};
    TextField PathAPI{"http://127.0.0.1:8080/checkvalid"};
    QByteArray MulitCode;
    QByteArray StaffCode{"9"};
    QByteArray AdminCode;
    QByteArray ListenAddress;  // the address gates connect to; empty: every IPv4 address
    QByteArray AllowedGates;   // addresses and networks gates may connect from; empty: any
    QByteArray MonitorListen;  // [Monitor] Listen: the monitoring endpoint's address:port; empty: none
    // The window's left and top edge: its design position until the settings'
    // position is applied or the window moves, so a run without a display saves
    // where its window would be.
    int PosX = 315;
    int PosY = 111;
    UpdateSettings update;  // [Update] Server, AutoCheck
    VenueSettings venue;    // [Venue] Database, OfflinePolicy, StoreTimeoutMs

    // Service view: window title, button and edit states.
    TextField title;
    Switch startEnabled{true};
    Switch stopEnabled{false};
    Switch editsLocked{false};  // edtLocalPort, edtServer, edtRemotePort read-only and disabled

    // Labels.
    TextField LabelFrom{"Rece"};
    TextField LabelTo{"Send"};

    // The "<-->" button's choice of list pane.
    ListPaneSwitch btnDisplay;

    // Captions of the gate buttons A-D: two lines joined by CR LF.
    std::array<TextField, kGateCount> gateCaption{TextField{"Gate A"}, TextField{"Gate B"}, TextField{"Gate C"},
                                                  TextField{"Gate D"}};

    // What the next close request does; an update that placed its files asks to exit.
    CloseMode closeMode = CloseMode::Minimise;

    // Full path of today's log, fixed at start-up.
    QString LogFileName;

    ScanRules scanRules() const override {
        return {MulitCode, StaffCode, AdminCode, chkUseAPI.on(), GateNo.text()};
    }
    QDateTime now() const { return context.clock.now(); }
};
