#include "core/gates/ManualOpen.h"

#include "core/frames/TextForms.h"
#include "core/gates/GateCaptions.h"
#include "core/gates/PushFrame.h"
#include "core/text/IntegerText.h"

#include <utility>

namespace {

GateSlot& slotAt(GatewayState& state, int slot) { return state.gateSlots.at(static_cast<std::size_t>(slot)); }

}  // namespace

ManualOpen::ManualOpen(GatewayState& state, DeviceListener& listener, QObject* parent)
    : QObject(parent), state_(state), listener_(listener) {
    connect(&state_.chkKeep, &Switch::changed, this, &ManualOpen::chkKeepClick);
}

bool ManualOpen::PushOpenCommand(int slot) {
    const GateSlot& s = slotAt(state_, slot);
    QByteArray badNumber;
    const auto push = pushframe::build(s.DevSn, s.HeadType, badNumber);
    if (!push) {
        // Ticks go on while the box is open; they must not stack further copies on it.
        if (!errorOpen_) {
            errorOpen_ = true;
            state_.context.dialogs.showError(notAnIntegerMessage(badNumber));
            errorOpen_ = false;
        }
        return false;
    }
    state_.mmDebugTo.add("Push to DevSN=" + s.DevSn);
    state_.mmDebugTo.add(textforms::hexText(*push));
    listener_.sendToGate(slot, *push);
    return true;
}

void ManualOpen::Timer1Timer() {
    ++state_.TickCount;
    for (GateSlot& s : state_.gateSlots)
        if (s.OnlineCountdown > 0)
            --s.OnlineCountdown;
    // Every four seconds each latched gate that is online gets the command again.
    if (state_.TickCount % 4 != 3 || !state_.chkKeep.on())
        return;
    for (int slot = 0; slot < kGateCount; ++slot) {
        if (slotAt(state_, slot).online() && state_.gateLatched[static_cast<std::size_t>(slot)] &&
            !PushOpenCommand(slot))
            return;
    }
}

void ManualOpen::btnGateAClick(int slot) {
    if (!slotAt(state_, slot).online())
        return;
    if (state_.chkKeep.on()) {
        bool& latched = state_.gateLatched.at(static_cast<std::size_t>(slot));
        latched = !latched;
    }
    PushOpenCommand(slot);
}

void ManualOpen::btnGateBMouseUp(int slot, Qt::MouseButton button) {
    if (slot < 1 || !slotAt(state_, slot).online())
        return;
    if (button == Qt::RightButton)
        exchange(slot - 1, slot);
    setGateCaptions(state_, CaptionMoment::Relabel);
}

void ManualOpen::chkKeepClick() { state_.gateLatched.fill(false); }

void ManualOpen::exchange(int left, int right) {
    // The gate moves with its connection; the direction and the latch stay with the button.
    GateSlot& a = slotAt(state_, left);
    GateSlot& b = slotAt(state_, right);
    std::swap(a.DevSn, b.DevSn);
    std::swap(a.HeadType, b.HeadType);
    std::swap(a.OnlineCountdown, b.OnlineCountdown);
    std::swap(a.ConnIndex, b.ConnIndex);
    std::swap(a.connection, b.connection);
}
