#include "core/state/GateTable.h"

#include <utility>

int GateTable::slotFor(const QByteArray& devSn) const {
    for (int i = 0; i < kGateCount; ++i)
        if (at(i).DevSn == devSn)
            return i;
    // A second pass, since a free slot A must not win over slot C that already holds this serial.
    for (int i = 0; i < kGateCount; ++i)
        if (at(i).DevSn.isEmpty())
            return i;
    return -1;
}

int GateTable::claim(const QByteArray& devSn, int connIndex, int headType) {
    const int chosen = slotFor(devSn);
    if (chosen < 0) {
        emit noFreeSlot(devSn);
        return chosen;
    }
    GateSlot& taken = slot(chosen);
    const bool arriving = taken.DevSn != devSn || !taken.online() || !present_.at(static_cast<std::size_t>(chosen));
    if (taken.DevSn != devSn) {
        taken.DevSn = devSn;
        emit slotChanged(chosen);
    }
    taken.ConnIndex = connIndex;
    // Slots the operator gave the same serial in the settings file all follow the gate.
    for (int i = 0; i < kGateCount; ++i) {
        GateSlot& s = slot(i);
        if (s.DevSn != devSn)
            continue;
        const bool shownChange = !s.online() || s.HeadType != headType;
        s.OnlineCountdown = kOnlineSeconds;
        s.HeadType = headType;
        if (shownChange)
            emit slotChanged(i);
    }
    if (arriving) {
        present_.at(static_cast<std::size_t>(chosen)) = true;
        emit gateArrived(chosen);
    }
    return chosen;
}

void GateTable::tick() {
    ++tickCount_;
    for (int i = 0; i < kGateCount; ++i) {
        GateSlot& s = slot(i);
        if (s.OnlineCountdown > 0 && --s.OnlineCountdown == 0) {
            emit slotChanged(i);
            leave(i);
        }
    }
}

void GateTable::connectionClosed(int index) { leave(index); }

void GateTable::leave(int index) {
    if (std::exchange(present_.at(static_cast<std::size_t>(index)), false))
        emit gateLeft(index);
}

void GateTable::exchange(int left, int right) {
    GateSlot& a = slot(left);
    GateSlot& b = slot(right);
    std::swap(a.DevSn, b.DevSn);
    std::swap(a.HeadType, b.HeadType);
    std::swap(a.OnlineCountdown, b.OnlineCountdown);
    std::swap(a.ConnIndex, b.ConnIndex);
    std::swap(present_.at(static_cast<std::size_t>(left)), present_.at(static_cast<std::size_t>(right)));
    emit slotsExchanged(left, right);
    emit slotChanged(left);
    emit slotChanged(right);
}

void GateTable::setExit(int index, bool exit) {
    GateSlot& s = slot(index);
    const int value = exit ? 1 : 0;
    if (std::exchange(s.IsExit, value) != value)
        emit slotChanged(index);
}

void GateTable::assign(int index, const QByteArray& devSn) {
    GateSlot& s = slot(index);
    if (std::exchange(s.DevSn, devSn) != devSn)
        emit slotChanged(index);
}

void GateTable::clearCountdowns() {
    for (int i = 0; i < kGateCount; ++i) {
        if (std::exchange(slot(i).OnlineCountdown, 0) > 0)
            emit slotChanged(i);
        leave(i);
    }
}

void GateTable::toggleLatch(int index) {
    bool& latch = latched_.at(static_cast<std::size_t>(index));
    latch = !latch;
    emit slotChanged(index);
}

void GateTable::releaseLatches() {
    for (int i = 0; i < kGateCount; ++i)
        if (std::exchange(latched_.at(static_cast<std::size_t>(i)), false))
            emit slotChanged(i);
}
