/*
 * Sends requests one at a time with blocking socket waits and prints each step. run connects all
 * gates first, then exchange sends a request and waits for its reply before the next one goes out.
 * watch takes over the same open sockets but works through signals, so it needs a running event
 * loop. Both ways look at the waiting bytes through isGateway before they take a frame.
 */
#include "Probe.h"

#include "ExitCodes.h"
#include "PeerCheck.h"

#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <cstdio>
#include <utility>

struct Probe::Gate {
    gatesim::GateAddress address;
    QByteArray serialText;
    QTcpSocket socket;
};

Probe::Probe(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

Probe::~Probe() {
    // Closing sockets signal as they go; nothing of this object may hear it.
    for (auto& gate : gates_)
        gate->socket.disconnect(this);
}

int Probe::run(const std::vector<gatesim::Request>& requests) {
    if (!connectAll())
        return gatesim::exitcode::kConnection;
    int worst = gatesim::exitcode::kOk;
    for (auto& gate : gates_)
        for (const gatesim::Request& request : requests) {
            const int code = exchange(*gate, request);
            if (code == gatesim::exitcode::kConnection || code == gatesim::exitcode::kNoReply)
                return code;  // later replies could not be told apart from late ones
            // Only kOk, kBadReply and kNotGateway get this far, and qMax keeps the highest: 0, 4,
            // 0 gives 4.
            worst = qMax(worst, code);
        }
    return worst;
}

bool Probe::connectAll() {
    for (const gatesim::GateAddress& address : options_.target.gates) {
        auto gate = std::make_unique<Gate>();
        gate->address = address;
        gate->serialText = textforms::serialText(address.senderSn);
        gate->socket.connectToHost(options_.target.host, options_.target.port);
        if (!gate->socket.waitForConnected(options_.target.timeoutMs)) {
            print(*gate, "cannot connect to " + peerName() + ": " + gate->socket.errorString().toLocal8Bit());
            return false;
        }
        gate->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        print(*gate, "connected to " + peerName());
        // A gate joins the list only after its connection succeeded, so the loops in run and watch
        // do not meet one that never connected.
        gates_.push_back(std::move(gate));
    }
    return true;
}

int Probe::exchange(Gate& gate, const gatesim::Request& request) {
    const QByteArray frame64 = gatesim::buildRequest(gate.address, request);
    QByteArray sent = "-> " + textforms::codeText(frame::byteAt(frame64, frame::kFrameType)) + "/" +
                      textforms::codeText(frame::byteAt(frame64, frame::kFrameTypeSub));
    if (request.kind == gatesim::RequestKind::QrScan)
        sent += " qr=\"" + gatesim::escaped(request.code) + "\"" + (request.qrMarker ? " marker=CC" : "");
    else if (request.kind == gatesim::RequestKind::CardScan)
        sent += " card=" + textforms::hexText(request.code);
    printFrame(gate, sent, frame64);

    QElapsedTimer roundTrip;
    // Started after the request was printed, so console output does not count towards the round
    // trip.
    roundTrip.start();
    gate.socket.write(frame64);
    gate.socket.flush();
    const QDeadlineTimer deadline(options_.target.timeoutMs);
    // A wait may end with only part of a frame, so the count is tested again on each pass.
    // Checking the peer inside the loop reports a foreign answer shorter than 64 bytes at once
    // instead of at the time-out.
    while (gate.socket.bytesAvailable() < frame::kSize) {
        if (!isGateway(gate))
            return gatesim::exitcode::kNotGateway;
        if (gate.socket.state() != QAbstractSocket::ConnectedState) {
            print(gate, "connection closed: " + gate.socket.errorString().toLocal8Bit());
            return gatesim::exitcode::kConnection;
        }
        if (deadline.hasExpired()) {
            print(gate, "no reply within " + QByteArray::number(options_.target.timeoutMs) +
                            " ms (a gateway answers at once: is " + peerName() + " its LocalPort?)");
            return gatesim::exitcode::kNoReply;
        }
        // Waits only for what is left, so partial arrivals do not extend the time-out: 300 ms into
        // 1000, at most 700 remain.
        gate.socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    // Needed again here, because the loop ends without a check once 64 bytes are waiting.
    if (!isGateway(gate))
        return gatesim::exitcode::kNotGateway;
    const double us = static_cast<double>(roundTrip.nsecsElapsed()) / 1000.0;
    // Takes exactly one frame; further bytes stay buffered for the next exchange or for watch.
    const QByteArray reply = gate.socket.read(frame::kSize);
    printFrame(gate, "<- " + gatesim::describeReply(reply) + " rtt_us=" + QByteArray::number(us, 'f', 1), reply);
    // The CRC alone decides the exit code; type and result code are printed but not judged.
    return frame::crcValid(reply) ? gatesim::exitcode::kOk : gatesim::exitcode::kBadReply;
}

// ended can be emitted from inside this call when bytes are already waiting, so receivers should
// be connected first.
void Probe::watch() {
    for (auto& gate : gates_) {
        Gate* g = gate.get();
        connect(&g->socket, &QTcpSocket::readyRead, this, [this, g] { printArrivals(*g); });
        connect(&g->socket, &QTcpSocket::disconnected, this, [this, g] {
            print(*g, "connection closed by the gateway");
            emit ended(gatesim::exitcode::kConnection);
        });
        // Frames that came in during run have already raised their readyRead, so they are printed
        // here; otherwise they would wait for the next arrival.
        printArrivals(*g);
    }
}

void Probe::printArrivals(Gate& gate) {
    if (!isGateway(gate)) {
        // Dropped before the signal, so that this gate's later close does not report a second end.
        gate.socket.disconnect(this);
        emit ended(gatesim::exitcode::kNotGateway);
        return;
    }
    while (gate.socket.bytesAvailable() >= frame::kSize) {
        const QByteArray frame64 = gate.socket.read(frame::kSize);
        printFrame(gate, "<- " + gatesim::describeReply(frame64), frame64);
    }
}

bool Probe::isGateway(Gate& gate) {
    const std::optional<QByteArray> why = gatesim::notAGateway(gate.socket.peek(frame::kSize));
    if (why)
        print(gate, peerName() + " is not a gateway: " + *why);
    return !why;
}

QByteArray Probe::peerName() const {
    return options_.target.host.toLocal8Bit() + ":" + QByteArray::number(options_.target.port);
}

void Probe::print(const Gate& gate, const QByteArray& text) {
    std::printf("%s %s\n", gate.serialText.constData(), text.constData());
    // Flushed line by line, so output into a pipe or file appears as it happens.
    std::fflush(stdout);
}

void Probe::printFrame(const Gate& gate, const QByteArray& text, const QByteArray& frame64) {
    print(gate, text);
    if (options_.hex)
        print(gate, "   " + textforms::hexText(frame64));
}
