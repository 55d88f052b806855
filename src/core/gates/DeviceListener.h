#pragma once

#include "core/admission/FrameProcessor.h"
#include "core/frames/DeviceFrame.h"
#include "core/gates/CloudForwarder.h"
#include "core/gates/GateAddresses.h"
#include "core/gates/GateInput.h"
#include "core/gates/GateLink.h"
#include "core/gates/GateSender.h"
#include "core/gates/PaneBudget.h"
#include "core/gates/GateServer.h"
#include "core/gates/GateTraffic.h"
#include "core/state/Context.h"
#include "core/state/GateTable.h"
#include "core/state/PaneSink.h"
#include "core/state/ReadLineSwitches.h"
#include "core/state/Switch.h"
#include "core/state/TextField.h"
#include "core/text/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <array>

// The TCP listener for gate controllers (ServerSocket1): its ordered list of
// connections, the gate table it keeps up to date, the connection of each slot's
// gate, and the hand-on of every read to the cloud relay or to the local frame
// processor.
class DeviceListener : public QObject, public GateSender {
    Q_OBJECT
public:
    // Places for connections: every one holds a descriptor, and the descriptors
    // are shared with the list and log files. A newcomer beyond them pushes out
    // an older connection (see makeRoom).
    static constexpr int kMaxConnections = 64;
    // Places for the connections of one peer address, so that one host alone
    // cannot push out the connections of the others.
    static constexpr int kMaxPerAddress = 8;
    // A connection that has not sent one whole frame (64 bytes beginning
    // 0xEC 0xEC; the CRC is not checked, as for every gate frame) by then is
    // closed: a gate sends its first frame at once.
    static constexpr qint64 kFirstFrameWithinMs = 10'000;
    // How often silent connections are looked for.
    static constexpr int kSweepMs = 1000;
    // A gate that holds a slot is never pushed out, so every full set of places
    // has one to give.
    static_assert(kGateCount < kMaxPerAddress && kMaxPerAddress <= kMaxConnections);
    // Frames answered for one connection before the event loop gets a turn:
    // a gate that sends a thousand frames in one read must not make the others
    // wait for all of their replies.
    static constexpr int kFramesPerTurn = 64;
    // After an accept that failed for want of a descriptor or buffer, the
    // listener tries again this often, so it accepts as soon as one is free.
    static constexpr int kAcceptRetryMs = 100;

    struct Faces {
        PaneSink& from;       // mmDebugFrom: connections and reads
        PaneSink& to;         // mmDebugTo: the replies' lines, and sends that found no gate
        TextField& LabelFrom; // the last peer that connected
        GateTable& gates;
        const Switch& chkUseCloud;
        ReadLineSwitches readLines;
        const Clock& clock;
        const QByteArray& AllowedGates;   // addresses and networks gates may come from; empty: any
        const QByteArray& ListenAddress;  // empty: every IPv4 address
    };

    DeviceListener(Faces faces, FrameProcessor& processor, QObject* parent = nullptr);
    ~DeviceListener() override;

    void setCloudForwarder(CloudForwarder* forwarder) { cloud_ = forwarder; }

    // Service control.
    void setPort(int port) { port_ = port; }
    int port() const { return port_; }
    // Opens on the port last given, at ListenAddress, for the gates of
    // AllowedGates; fails when it cannot, when that port is outside 1..65535, or
    // when either setting does not read.
    Result open();
    // Closes the listener and drops every gate connection.
    void close();
    bool isListening() const { return server_.isListening(); }
    // Frames, replies and closed connections counted since the start.
    const GateTraffic& traffic() const { return traffic_; }

signals:
    // The listener opened on `address`:`port`.
    void listening(const QByteArray& address, quint16 port);
    // A connection waits that cannot be accepted (no descriptor or buffer is
    // left); told once until an accept works again.
    void acceptsFailing(const QByteArray& why);

public:
    // The ordered list of active connections.
    int connectionCount() const { return static_cast<int>(links_.size()); }
    int indexOf(const GateLink& link) const;

    // The gate's own connection of `slot` as of its last frame; null when none.
    const QTcpSocket* connectionOf(int slot) const;

    // When the connection is gone, "--没有设备连接！" goes to mmDebugTo.
    bool sendToGate(int slot, const QByteArray& bytes) override;

    // Event handlers.
    void ServerSocket1ClientConnect(GateLink& link);
    void ServerSocket1Accept(GateLink& link);
    void ServerSocket1ClientDisconnect(GateLink& link);
    void ServerSocket1ClientError(GateLink& link, QAbstractSocket::SocketError error);
    void sReceFramesReceFrame(GateLink& link);

private:
    void onNewConnection();
    // The server pauses after such a failure; the listener has it try again on a timer.
    void acceptFailed(const QByteArray& why);
    // Lets `c` in, pushing out an older connection when its address or the
    // list has no place left.
    void admit(QTcpSocket* c);
    // Closes a connection from an address that is not allowed, with a pane
    // line the first time in a minute for that address.
    void refuse(QTcpSocket* c, const QByteArray& address);
    // Closes the oldest connection (of `address`, or of any address when it is
    // empty) whose gate holds no slot, one that never sent a frame first.
    void makeRoom(const QByteArray& address, const QByteArray& newcomer);
    bool holdsSlot(const GateLink& link) const;
    // Closes the connections that sent no frame in time, and tells of the
    // frames not shown in the second that has passed.
    void sweep();
    // "<n> frames from <address> not shown" once the second of the link's
    // hidden frames is over (or, with `ended`, at once), and the same of its replies.
    void tellHidden(GateLink& link, bool ended = false);
    // Takes the link out of the list with `why` in the pane, counted as `reason`.
    void closeWith(GateLink& link, const QByteArray& why, GateTraffic::Closed reason);
    // Drops a gate that reads nothing of what is sent to it.
    void dropNonReader(GateLink& link, qint64 unsent);
    // Logs the end of a connection that has left the list, counts it, and lets
    // it go: the link at once (and every callback made for it), the socket
    // when its signals are over.
    void forget(GateLink& link, GateTraffic::Closed reason);
    // The slot for a read with `header` from the link (-1 when none), kept up to date.
    int takeSlot(GateLink& link, const frame::Header& header);
    // Takes what the link's socket holds into its waiting reads, up to their bound.
    void takeReads(GateLink& link);
    // Answers the link's reads in order until one of its frames waits for its
    // answer, or until kFramesPerTurn frames are answered and the rest is queued.
    void drive(GateLink& link);
    void beginRead(GateLink& link, const GateInput::Read& read);
    void frameAnswered(GateLink& link, const QByteArray& reply, const FrameProcessor::ReplyLines& lines);
    // The reply's mmDebugTo lines, within the connection's pane budget.
    void showReply(GateLink& link, const FrameProcessor::ReplyLines& lines);
    void logRead(GateLink& link, const QByteArray& devSn, const QByteArray& r);

    Faces faces_;
    FrameProcessor& processor_;
    CloudForwarder* cloud_ = nullptr;
    GateServer server_;
    QTimer sweepTimer_;
    QTimer acceptRetry_;
    bool acceptsFailing_ = false;  // since the last accept that worked
    GateTraffic traffic_;
    int port_ = 0;
    QList<gateaddresses::Network> allowed_;
    // When each refused address was last told of in the pane.
    QHash<QByteArray, QDateTime> refusalsShown_;
    QList<GateLink*> links_;  // oldest first
    // Sends go to a slot's own connection, never to a list position, so a
    // closed connection cannot redirect them to another gate.
    std::array<QPointer<GateLink>, kGateCount> slotLinks_;
};
