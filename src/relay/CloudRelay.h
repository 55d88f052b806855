#pragma once

#include "core/gates/CloudForwarder.h"
#include "core/gates/GateSender.h"
#include "core/state/Context.h"
#include "core/state/GateSlot.h"
#include "core/state/PaneSink.h"
#include "core/state/ReadLineSwitches.h"
#include "core/state/TextField.h"
#include "relay/RelayQueue.h"

#include <QByteArrayView>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <array>

// True when every character is a decimal digit or a point (the empty text too):
// the server text is then taken as a numeric address rather than a host name.
bool IsNumericAddress(QByteArrayView text);

// The four links to the cloud server, one per gate slot (ClientSocket1..4 for
// A..D). A gate's bytes go out unchanged on its own link, which is opened when
// the first bytes need it; what the cloud sends on a link goes unchanged to
// that gate's own connection.
class CloudRelay : public QObject, public CloudForwarder {
    Q_OBJECT
public:
    static constexpr int kConnectBoundMs = 5000;
    // Bytes kept per link while it connects, and at most left unsent on a
    // connected link whose server stops reading.
    static constexpr qsizetype kQueueBound = 64 * 1024;

    struct Faces {
        PaneSink& from;  // mmDebugFrom: reads not relayed
        PaneSink& to;    // mmDebugTo: the links' events and the cloud's bytes
        TextField& LabelTo;  // the last cloud end connected
        const TextField& edtServer;
        const TextField& edtRemotePort;
        ReadLineSwitches readLines;
        const Clock& clock;
    };

    // `connectBoundMs`: how long a connect attempt may take before it counts as failed.
    CloudRelay(Faces faces, GateSender& gates, int connectBoundMs = kConnectBoundMs, QObject* parent = nullptr);
    ~CloudRelay() override;

    // A gate's read in cloud mode. Sent at once on a connected link (kept behind
    // what the server has not taken yet); otherwise kept, in order, until the link
    // connects (a connect is started unless one is under way) and dropped if the
    // connect fails.
    void ForwardToCloud(int slot, const QByteArray& bytes, bool holdsSlot) override;

    // Closes the link of `slot` (Stop closes link A); bytes still kept for it are dropped.
    void closeLink(int slot);

    const QTcpSocket& link(int slot) const { return links_.at(static_cast<std::size_t>(slot)).socket; }

    // Events of any link; the link that raised the event is the sender.
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Error(QAbstractSocket::SocketError error);
    void ClientSocket1Read();

private:
    struct Link {
        QTcpSocket socket;
        QTimer connectBound;
        RelayQueue queue{kQueueBound};
        QByteArray peerAddress;  // of the connected end; empty while not connected
        quint16 peerPort = 0;
    };

    Link* linkOf(const QObject* sender);
    int slotOf(const Link& link) const { return static_cast<int>(&link - links_.data()); }
    void open(Link& link, const QByteArray& bytes);
    // Keeps `bytes` in the link's queue; `why` names the wait in the line about dropped reads.
    void keep(Link& link, const QByteArray& bytes, const char* why);
    void send(Link& link, const QByteArray& bytes);
    // Hands the kept reads to a connected link once it has sent everything before them.
    void drain(Link& link);
    void failConnect(Link& link, QAbstractSocket::SocketError error);
    void logError(const Link& link, QAbstractSocket::SocketError error);

    Faces faces_;
    GateSender& gates_;
    std::array<Link, kGateCount> links_;
};
