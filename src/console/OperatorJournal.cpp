#include "console/OperatorJournal.h"

#include "console/CodeStoreChoice.h"
#include "core/admission/StaffPrefixWarning.h"
#include "core/gates/DeviceListener.h"
#include "core/state/GatewayState.h"
#include "ProgramVersion.h"
#include "core/text/Gbk.h"

#include <QDir>

namespace {

QByteArray letter(int slot) { return QByteArray(1, static_cast<char>('A' + slot)); }

QByteArray direction(bool exit) { return exit ? "exit" : "entry"; }

// A code or display text up to its first 0x00: the frame pads with them.
QByteArray text(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

QByteArray resultWord(std::uint8_t result) {
    switch (result) {
    case 0:
        return "open";
    case 1:
        return "refused";
    case 2:
        return "used";
    default:
        return "service";
    }
}

}  // namespace

OperatorJournal::OperatorJournal(GatewayState& state, DeviceListener& listener, CodeStoreChoice& lists,
                                 QObject* parent)
    : QObject(parent), state_(state), lists_(lists) {
    connect(&state.gates, &GateTable::gateArrived, this, &OperatorJournal::gateArrived);
    connect(&state.gates, &GateTable::noFreeSlot, this, &OperatorJournal::noFreeSlot);
    connect(&listener, &DeviceListener::listening, this, [this](const QByteArray& address, quint16 port) {
        lines.add("listening on " + address + ":" + QByteArray::number(port));
    });
    connect(&listener, &DeviceListener::acceptsFailing, this, [this](const QByteArray& why) {
        lines.add("gates cannot connect: " + why + "; the listener accepts again once a descriptor is free");
    });
    connect(&lists, &CodeStoreChoice::listsLoaded, this, &OperatorJournal::listsLoaded);
}

void OperatorJournal::started() {
    lines.add(QByteArray("QelmTcpGate ") + kVersion + " started in " +
              gbk::fromQString(QDir::toNativeSeparators(state_.context.baseDir)) + ", " +
              (state_.chkUseCloud.on() ? "cloud" : state_.venue.used() ? "venue" : "local") + " mode");
}

QByteArray OperatorJournal::gateWords(int slot, bool exit) const {
    return "gate " + letter(slot) + " " + state_.gates.at(slot).DevSn + " " + direction(exit);
}

void OperatorJournal::gateArrived(int slot) {
    toldNoSlot_.remove(state_.gates.at(slot).DevSn);
    lines.add(gateWords(slot, state_.gates.at(slot).IsExit == 1) + " online");
}

void OperatorJournal::noFreeSlot(const QByteArray& devSn) {
    // Once per serial: such a gate sends a frame every few seconds.
    if (toldNoSlot_.contains(devSn))
        return;
    toldNoSlot_.insert(devSn);
    lines.add("gate " + devSn + " gets no slot: A-D are held by other gates; it is answered as gate A");
}

void OperatorJournal::scanDecided(const ScanNote& note) {
    lines.add(gateWords(note.slot, note.exit) + (note.card ? " card " : " QR ") + text(note.code) + " -> " +
              QByteArray::number(note.result) + " " + resultWord(note.result) + " \"" + text(note.message) + "\"");
}

void OperatorJournal::listsLoaded() {
    if (const auto warning = StaffPrefixWarning(lists_.display(CodeStore::List::Valid), state_.StaffCode))
        lines.add(*warning);
}
