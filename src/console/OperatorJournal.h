#pragma once

#include "core/admission/ScanNote.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

class CodeStoreChoice;
class DeviceListener;
class GatewayState;

// What happened, in words, for the operator of a gateway without a window
// (the journal reads standard error): the start and the end, the listener
// opening, each gate arriving, leaving or finding no slot, every scan
// decided, the lists loaded, the venue's store going and coming. It writes
// to the state's journal pane; the components whose failures the operator
// must hear of (the port, the monitoring endpoint) write there too.
//
// The journal is read by more people than the settings file, so the codes
// that open every gate (administrator, staff) show only their last four
// characters here; the traffic panes show them as scanned.
class OperatorJournal : public QObject, public ScanObserver {
    Q_OBJECT
public:
    OperatorJournal(GatewayState& state, DeviceListener& listener, CodeStoreChoice& lists, QObject* parent = nullptr);

    // The start line: version, site directory and mode.
    void started();
    // The orderly end begins, and why: "SIGTERM", "exit confirmed".
    void stopping(const QByteArray& why);
    // The orderly end is done.
    void stopped();

    void scanDecided(const ScanNote& note) override;

private:
    void gateArrived(int slot);
    void gateLeft(int slot);
    void noFreeSlot(const QByteArray& devSn);
    void listFileMissing(const QString& path);
    void listsLoaded();
    // "gate A 1111AAAA"
    QByteArray gateWords(int slot) const;
    void add(const QByteArray& line);

    GatewayState& state_;
    CodeStoreChoice& lists_;
    QSet<QByteArray> toldNoSlot_;
};
