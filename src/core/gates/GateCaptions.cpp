/*
 * Builds each button's text afresh from the slot, its direction and the Mini switch; a caption
 * keeps its old text until setOne or setAll runs again.
 */
#include "core/gates/GateCaptions.h"

QByteArray gateCaption(const GateSlot& s, int slot, bool mini, CaptionMoment moment) {
    const QByteArray letter(1, static_cast<char>('A' + slot));
    const QByteArray direction = s.IsExit == 1 ? "Exit " : "Enter ";
    if (moment == CaptionMoment::ExitSwitch)
        return direction + letter + "\r\n" + s.DevSn;
    // Serial "12345678" gives "5678"; one of four characters or fewer leaves the second line
    // empty.
    if (mini)
        return letter + "\r\n" + s.DevSn.mid(4, 4);
    return (moment == CaptionMoment::StartUp ? direction : QByteArray("Gate ")) + letter + "\r\n" + s.DevSn;
}

void GateCaptions::setAll(CaptionMoment moment) {
    for (int slot = 0; slot < kGateCount; ++slot)
        setOne(slot, moment);
}

void GateCaptions::setOne(int slot, CaptionMoment moment) {
    captions_.at(static_cast<std::size_t>(slot)).set(gateCaption(gates_.at(slot), slot, mini_.on(), moment));
}
