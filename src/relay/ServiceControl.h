#pragma once

#include "core/gates/DeviceListener.h"
#include "core/state/Context.h"
#include "core/state/OneBoxAtATime.h"
#include "core/state/PaneSink.h"
#include "core/state/Switch.h"
#include "core/state/TextField.h"

#include <functional>

// Start, Stop and the three-second watchdog of the device listener.
class ServiceControl {
public:
    struct Faces {
        const TextField& edtLocalPort;
        const TextField& edtRemotePort;
        const Switch& chkUseCloud;
        // The service's view: window title, Start and Stop enabled, the port edits locked.
        TextField& title;
        Switch& startEnabled;
        Switch& stopEnabled;
        Switch& editsLocked;
        PaneSink& from;     // mmDebugFrom: listener open failures
        PaneSink& journal;  // the operator's journal: the same failures, without the time
        const Clock& clock;
        OperatorDialogs& dialogs;
    };

    // `closeRelayLinkA` closes the cloud link of gate A (Stop closes that one only).
    ServiceControl(Faces faces, DeviceListener& listener, std::function<void()> closeRelayLinkA);

    // Start: (re)opens the listener on the Local Port text, sets the title, locks
    // the three edits. False when a port text is not an integer (after the
    // operator was told).
    bool btnConnectClick();
    // Stop: closes the listener and relay link A, unlocks the edits.
    void Button1Click();
    // One watchdog tick: the first runs Start, later ones re-open a closed listener.
    void tmr1Timer();

    bool AutoStarted = false;
    // Stop was the operator's last word: Start has not been pressed since.
    bool stoppedByOperator() const { return stoppedByOperator_; }

private:
    bool openOnLocalPortText();
    // Opens the listener; a failure goes to mmDebugFrom as an "error " line naming the port.
    bool openListener();
    // Shows the conversion error unless a copy of it is still open.
    void complainNotAnInteger(const QByteArray& text);

    Faces faces_;
    DeviceListener& listener_;
    std::function<void()> closeRelayLinkA_;
    OneBoxAtATime errorBox_;
    // The open failure last reported, so that a port in use is told once, not at every tick.
    QByteArray reportedOpenFailure_;
    bool stoppedByOperator_ = false;
};
