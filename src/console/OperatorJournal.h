#pragma once

#include "core/admission/ScanNote.h"
#include "core/state/TrafficPane.h"

#include <QByteArray>
#include <QObject>
#include <QSet>

class CodeStoreChoice;
class DeviceListener;
class GatewayState;

// What happened, in words, for the operator of a gateway without a window
// (the journal reads standard error): the start, the listener opening, each
// gate taking a slot or finding none, every scan decided, and list loads
// that need a second look. The traffic panes keep their own lines; these
// come in addition, bounded like a pane.
class OperatorJournal : public QObject, public ScanObserver {
    Q_OBJECT
public:
    OperatorJournal(GatewayState& state, DeviceListener& listener, CodeStoreChoice& lists, QObject* parent = nullptr);

    TrafficPane lines{"journal"};

    // The start line: version, site directory and mode.
    void started();

    void scanDecided(const ScanNote& note) override;

private:
    void gateArrived(int slot);
    void noFreeSlot(const QByteArray& devSn);
    void listsLoaded();
    // "gate A 1111AAAA entry"
    QByteArray gateWords(int slot, bool exit) const;

    GatewayState& state_;
    CodeStoreChoice& lists_;
    QSet<QByteArray> toldNoSlot_;
};
