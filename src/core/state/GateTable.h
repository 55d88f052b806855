#pragma once

#include "core/state/GateSlot.h"

#include <QByteArray>
#include <QObject>

#include <array>

// The four gate slots and their keep-open latches, with one writer: every
// change goes through an operation named for what the gateway does, and each
// one that changes what a slot shows (serial, online state, head type,
// direction, latch) emits slotChanged, so views follow without polling.
class GateTable : public QObject {
    Q_OBJECT
public:
    // Seconds a gate counts as online after its last frame.
    static constexpr int kOnlineSeconds = 180;

    explicit GateTable(QObject* parent = nullptr) : QObject(parent) {}

    const GateSlot& at(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
    const GateSlots& all() const { return slots_; }
    bool latched(int slot) const { return latched_.at(static_cast<std::size_t>(slot)); }
    qint32 tickCount() const { return tickCount_; }

    // The slot that a gate with serial `devSn` may take: the one holding it,
    // else the first free one; -1 when all four hold other gates.
    int slotFor(const QByteArray& devSn) const;

    // A frame with a header from gate `devSn` arrived on the connection at
    // `connIndex`: the gate takes (or keeps) its slot and every slot holding
    // that serial is online for kOnlineSeconds with the frame's head type.
    // Returns the slot, or -1 when none is free.
    int claim(const QByteArray& devSn, int connIndex, int headType);

    // One second of the gate timer: the tick count and every online countdown.
    void tick();

    // Gate `right` moves one place to the left: the two gates (serial, head
    // type, countdown, connection position) exchange slots; direction and latch
    // stay with the slot. Emits slotsExchanged before the two slotChanged.
    void exchange(int left, int right);

    // A gate's direction (the Exit switch, or the settings file).
    void setExit(int slot, bool exit);
    // A slot's serial from the settings file, before any gate connects.
    void assign(int slot, const QByteArray& devSn);
    // Every gate offline, as at start-up.
    void clearCountdowns();
    // The connection on which the gate of `slot` sent its last frame closed:
    // the gate has left, though its countdown runs on; its next frame brings
    // it back.
    void connectionClosed(int slot);

    // Keep-open latches: one click flips a button's latch; changing the
    // keep-open switch releases them all.
    void toggleLatch(int slot);
    void releaseLatches();

signals:
    void slotChanged(int slot);
    void slotsExchanged(int left, int right);
    // A gate came online in `slot`: a new gate took it, or its own gate is back.
    void gateArrived(int slot);
    // The gate that arrived in `slot` left: its countdown ran out or its connection closed.
    void gateLeft(int slot);
    // Gate `devSn` sent a frame and found all four slots held by other gates.
    void noFreeSlot(const QByteArray& devSn);

private:
    void leave(int index);
    GateSlot& slot(int index) { return slots_.at(static_cast<std::size_t>(index)); }

    GateSlots slots_;
    std::array<bool, kGateCount> latched_{};
    // Arrived and not left since: each arrival is followed by one leaving.
    std::array<bool, kGateCount> present_{};
    qint32 tickCount_ = 0;
};
