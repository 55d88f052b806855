#include "core/gates/GateCaptions.h"

QByteArray gateCaption(const GatewayState& state, int slot, CaptionMoment moment) {
    const GateSlot& s = state.gateSlots.at(static_cast<std::size_t>(slot));
    const QByteArray letter(1, static_cast<char>('A' + slot));
    const QByteArray direction = s.IsExit == 1 ? "Exit " : "Enter ";
    if (moment == CaptionMoment::ExitSwitch)
        return direction + letter + "\r\n" + s.DevSn;
    if (state.chkMini.on())
        return letter + "\r\n" + s.DevSn.mid(4, 4);
    return (moment == CaptionMoment::StartUp ? direction : QByteArray("Gate ")) + letter + "\r\n" + s.DevSn;
}

void setGateCaptions(GatewayState& state, CaptionMoment moment) {
    for (int slot = 0; slot < kGateCount; ++slot)
        state.gateCaption[static_cast<std::size_t>(slot)].set(gateCaption(state, slot, moment));
}
