#include "core/gates/ManualOpen.h"

#include "core/frames/TextForms.h"
#include "core/gates/PushFrame.h"
#include "core/text/IntegerText.h"

ManualOpen::ManualOpen(Faces faces, QObject* parent) : QObject(parent), faces_(faces) {
    connect(&faces_.keep, &Switch::changed, this, &ManualOpen::chkKeepClick);
}

bool ManualOpen::PushOpenCommand(int slot) {
    const GateSlot& s = faces_.gates.at(slot);
    QByteArray badNumber;
    const auto push = pushframe::build(s.DevSn, s.HeadType, badNumber);
    if (!push) {
        // Ticks go on while the box is open; they must not stack further copies on it.
        errorBox_.show([&] { faces_.dialogs.showError(notAnIntegerMessage(badNumber)); });
        return false;
    }
    faces_.to.add("Push to DevSN=" + s.DevSn);
    faces_.to.add(textforms::hexText(*push));
    faces_.sender.sendToGate(slot, *push);
    return true;
}

void ManualOpen::Timer1Timer() {
    faces_.gates.tick();
    // Every four seconds each latched gate that is online gets the command again.
    if (faces_.gates.tickCount() % 4 != 3 || !faces_.keep.on())
        return;
    for (int slot = 0; slot < kGateCount; ++slot) {
        if (faces_.gates.at(slot).online() && faces_.gates.latched(slot) && !PushOpenCommand(slot))
            return;
    }
}

void ManualOpen::btnGateAClick(int slot) {
    if (!faces_.gates.at(slot).online())
        return;
    if (faces_.keep.on())
        faces_.gates.toggleLatch(slot);
    PushOpenCommand(slot);
}

void ManualOpen::btnGateBMouseUp(int slot, Qt::MouseButton button) {
    if (slot < 1 || !faces_.gates.at(slot).online())
        return;
    // The gate moves with its connection; the direction and the latch stay with the button.
    if (button == Qt::RightButton)
        faces_.gates.exchange(slot - 1, slot);
    faces_.captions.setAll(CaptionMoment::Relabel);
}

void ManualOpen::chkKeepClick() { faces_.gates.releaseLatches(); }
