#pragma once

#include "core/gates/GateCaptions.h"
#include "core/state/GatewayState.h"

// What the operator's switches and editors of the console change in the
// state; the window only shows the result.
class ConsoleControls {
public:
    ConsoleControls(GatewayState& state, GateCaptions& captions) : state_(state), captions_(captions) {}

    // The Mini switch changed: the captions take the form of the new mode.
    void chkMiniClick();

    // The Exit switch of `slot` changed: the gate's direction, and the caption
    // of that one button in its "Enter"/"Exit" form.
    void chkGateAExitClick(int slot, bool on);

    // The multi-code box lost the focus: MulitCode := its text without leading
    // and trailing bytes 0x20 and below.
    void edtMulitCodeExit();

    // Double-click editors: an input box with the current value; OK stores the
    // text as typed (empty too), Cancel keeps the old value.
    void labGateNameDblClick();
    void labGateNoDblClick();
    void labPathAPIDblClick();

private:
    void edit(TextField& field, const QByteArray& caption, const QByteArray& prompt);

    GatewayState& state_;
    GateCaptions& captions_;
};
