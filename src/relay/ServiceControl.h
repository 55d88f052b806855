#pragma once

#include "core/gates/DeviceListener.h"
#include "core/state/GatewayState.h"

#include <functional>

// Start, Stop and the three-second watchdog of the device listener.
class ServiceControl {
public:
    // `closeRelayLinkA` closes the cloud link of gate A (Stop closes that one only).
    ServiceControl(GatewayState& state, DeviceListener& listener, std::function<void()> closeRelayLinkA);

    // Start: (re)opens the listener on the Local Port text, sets the title, locks
    // the three edits. False when a port text is not an integer (after the
    // operator was told).
    bool btnConnectClick();
    // Stop: closes the listener and relay link A, unlocks the edits.
    void Button1Click();
    // One watchdog tick: the first runs Start, later ones re-open a closed listener.
    void tmr1Timer();

    bool AutoStarted = false;

private:
    bool openOnLocalPortText();
    // Opens the listener; a failure goes to mmDebugFrom as an "error " line naming the port.
    bool openListener();
    // Shows the conversion error unless a copy of it is still open.
    void complainNotAnInteger(const QByteArray& text);

    GatewayState& state_;
    DeviceListener& listener_;
    std::function<void()> closeRelayLinkA_;
    bool errorOpen_ = false;
    // The open failure last reported, so that a port in use is told once, not at every tick.
    QByteArray reportedOpenFailure_;
};
