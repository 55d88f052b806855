#pragma once

#include "core/gates/GateCaptions.h"
#include "core/gates/GateSender.h"
#include "core/state/Context.h"
#include "core/state/GateTable.h"
#include "core/state/OneBoxAtATime.h"
#include "core/state/PaneSink.h"
#include "core/state/Switch.h"

#include <QObject>

// The operator's gate buttons: a manual open command for one gate, the
// one-second gate timer (online countdowns and keep-open re-sends), and moving a
// gate one slot to the left.
class ManualOpen : public QObject {
    Q_OBJECT
public:
    struct Faces {
        GateTable& gates;
        GateSender& sender;
        PaneSink& to;          // mmDebugTo: the push frames
        const Switch& keep;    // chkKeep: buttons latch
        GateCaptions& captions;
        OperatorDialogs& dialogs;
    };

    explicit ManualOpen(Faces faces, QObject* parent = nullptr);

    // Builds, logs and sends the open command for `slot` (0..3) on the gate's own
    // connection. False when the slot's serial text is not hexadecimal: the
    // operator has been told, and nothing was logged or sent.
    bool PushOpenCommand(int slot);

    // One tick of the one-second timer.
    void Timer1Timer();

    // A click on the button of `slot`. A button is disabled while its gate is
    // offline and then takes no clicks. In keep-open mode the click flips the
    // button's latch; either way it sends one open command.
    void btnGateAClick(int slot);

    // A mouse button released over the button of `slot` (B, C or D: 1..3). The
    // right button moves the gate one slot to the left, exchanging it with its
    // neighbour; any button rewrites the captions. Disabled buttons ignore it.
    void btnGateBMouseUp(int slot, Qt::MouseButton button);

    // The keep-open switch changed: every button is released.
    void chkKeepClick();

private:
    Faces faces_;
    OneBoxAtATime errorBox_;
};
