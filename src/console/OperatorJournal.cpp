/*
 * Turns what the gateway's gates, listener and code lists report into lines of text in the state's
 * journal. The gate table, the listener and the lists reach it by signals connected in the
 * constructor, while the start, the stop and each decided scan come as direct calls. Every line
 * passes through one add function. The small helpers before the class cut padding, shorten
 * privileged codes and choose the words.
 */
#include "console/OperatorJournal.h"

#include "console/CodeStoreChoice.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/StaffPrefixWarning.h"
#include "core/gates/DeviceListener.h"
#include "core/state/GatewayState.h"
#include "ProgramVersion.h"
#include "core/text/Gbk.h"
#include "core/text/IntegerText.h"

#include <QDir>

namespace {

// Slot 0 gives "A" and slot 3 gives "D"; the number is not checked here.
QByteArray letter(int slot) { return QByteArray(1, static_cast<char>('A' + slot)); }

QByteArray direction(bool exit) { return exit ? "exit" : "entry"; }

// A code or display text up to its first 0x00: the frame pads with them.
QByteArray text(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\0');
    // Without a zero byte the text is taken whole.
    return end < 0 ? bytes : bytes.left(end);
}

// The codes that open every gate show their end only.
QByteArray shownCode(const ScanNote& note) {
    // The padding has to go first, or the last four bytes of a padded privileged code would be
    // zeros instead of its end: 12345678 shows as ****5678.
    const QByteArray code = text(note.code);
    return note.privileged ? "****" + code.right(4) : code;
}

QByteArray shownPath(const QString& path) { return gbk::fromQString(QDir::toNativeSeparators(path)); }

// Every result from 3 up reads as "service"; the scan line prints the number beside the word, so
// they can still be told apart.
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

// Signals sent before this runs leave no line, so the journal must exist before the listener opens
// and the lists load. The state and the lists are kept by reference and must outlive it.
OperatorJournal::OperatorJournal(GatewayState& state, DeviceListener& listener, CodeStoreChoice& lists,
                                 QObject* parent)
    : QObject(parent), state_(state), lists_(lists) {
    connect(&state.gates, &GateTable::gateArrived, this, &OperatorJournal::gateArrived);
    connect(&state.gates, &GateTable::gateLeft, this, &OperatorJournal::gateLeft);
    connect(&state.gates, &GateTable::noFreeSlot, this, &OperatorJournal::noFreeSlot);
    connect(&listener, &DeviceListener::listening, this, [this](const QByteArray& address, quint16 port) {
        add("listening on " + address + ":" + QByteArray::number(port));
    });
    connect(&lists, &CodeStoreChoice::listFileMissing, this, &OperatorJournal::listFileMissing);
    connect(&listener, &DeviceListener::acceptsFailing, this, [this](const QByteArray& why) {
        add("gates cannot connect: " + why + "; the listener accepts again once a descriptor is free");
    });
    connect(&lists, &CodeStoreChoice::listsLoaded, this, &OperatorJournal::listsLoaded);
    connect(&lists, &CodeStoreChoice::storeLine, this, &OperatorJournal::add);
}

void OperatorJournal::add(const QByteArray& line) { state_.journal.add(line); }

void OperatorJournal::started() {
    // Cloud is tested first, so it is the mode named even when a venue is set up too.
    add(QByteArray("QelmTcpGate ") + kVersion + " started in " + shownPath(state_.context.baseDir) + ", " +
        (state_.chkUseCloud.on() ? "cloud" : state_.venue.used() ? "venue" : "local") + " mode");
}

void OperatorJournal::stopping(const QByteArray& why) { add("stopping (" + why + ")"); }

void OperatorJournal::stopped() { add("stopped"); }

QByteArray OperatorJournal::gateWords(int slot) const { return "gate " + letter(slot) + " " + state_.gates.at(slot).DevSn; }

void OperatorJournal::gateArrived(int slot) {
    // Forgetting the serial lets a gate that got a slot be reported anew if it later finds none.
    // The slot must already hold the serial when the signal comes.
    toldNoSlot_.remove(state_.gates.at(slot).DevSn);
    add(gateWords(slot) + " " + direction(state_.gates.at(slot).IsExit == 1) + " online");
}

// The serial is read from the slot at this moment, so the table must still hold it when it reports
// the leaving.
void OperatorJournal::gateLeft(int slot) { add(gateWords(slot) + " offline"); }

void OperatorJournal::noFreeSlot(const QByteArray& devSn) {
    // Once per serial: such a gate sends a frame every few seconds.
    if (toldNoSlot_.contains(devSn))
        return;
    toldNoSlot_.insert(devSn);
    add("gate " + devSn + " gets no slot: A-D are held by other gates; it is answered as gate A");
}

void OperatorJournal::scanDecided(const ScanNote& note) {
    // A line reads, for example: gate A 1111AAAA entry QR 12345 -> 1 refused "text". The direction
    // comes from the note, not from the table's present setting.
    add(gateWords(note.slot) + " " + direction(note.exit) + (note.card ? " card " : " QR ") + shownCode(note) +
        " -> " + QByteArray::number(note.result) + " " + resultWord(note.result) + " \"" + text(note.message) + "\"" +
        (note.offline ? " offline" : ""));
}

void OperatorJournal::listFileMissing(const QString& path) {
    add("warning: list file " + shownPath(path) + " is missing: its list stays as it was");
}

void OperatorJournal::listsLoaded() {
    using List = CodeStore::List;
    add("lists: " + counted(listheadings::codeCount(lists_.display(List::Valid)), "valid code", "valid codes") + ", " +
        counted(listheadings::codeCount(lists_.display(List::Card)), "card", "cards") + ", " +
        QByteArray::number(listheadings::codeCount(lists_.display(List::Used))) + " used today");
    // Checked at every load, after the counts, and written as a line of its own.
    if (const auto warning = StaffPrefixWarning(lists_.display(List::Valid), state_.StaffCode))
        add(*warning);
}
