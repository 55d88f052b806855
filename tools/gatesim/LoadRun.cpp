/*
 * Drives many gate sockets from the event loop and measures their round trips. The first requests
 * wait until every gate is connected; after that send and readReplies alternate for each gate
 * until all have their replies. A gate has one request outstanding, so its sent fields always
 * describe the request that the next reply answers. The run ends once, through finish or fail, and
 * over_ marks that end for both.
 */
#include "LoadRun.h"

#include "ExitCodes.h"
#include "LatencyStats.h"
#include "PeerCheck.h"

#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

#include <cstdio>
#include <utility>

LoadRun::LoadRun(Options options, RequestSource source, QObject* parent)
    : QObject(parent), options_(std::move(options)), source_(std::move(source)) {
    samples_.reserve(options_.target.gates.size() * static_cast<std::size_t>(options_.requests));
    watchdog_.setInterval(options_.target.timeoutMs);
    connect(&watchdog_, &QTimer::timeout, this, &LoadRun::checkProgress);
}

LoadRun::~LoadRun() {
    // Closing sockets signal as they go; nothing of this object may hear it.
    for (auto& gate : gates_)
        gate->socket.disconnect(this);
}

void LoadRun::start() {
    if (!options_.admittedLog.isEmpty()) {
        // Opened before any connection is made, so an unwritable path ends the run before a gate
        // appears. The finished signal is then emitted inside start, so receivers must be
        // connected beforehand.
        if (!admitted_.open(options_.admittedLog)) {
            fail(gatesim::exitcode::kUsage, QStringLiteral("cannot write %1").arg(options_.admittedLog));
            return;
        }
        recordAdmitted_ = true;
    }
    for (const gatesim::GateAddress& address : options_.target.gates) {
        auto gate = std::make_unique<Gate>();
        gate->address = address;
        // The gate lives on the heap, so this pointer in the handlers stays valid while gates_
        // grows.
        Gate* g = gate.get();
        connect(&g->socket, &QTcpSocket::connected, this, [this, g] {
            g->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connected();
        });
        connect(&g->socket, &QTcpSocket::readyRead, this, [this, g] { readReplies(*g); });
        connect(&g->socket, &QTcpSocket::errorOccurred, this, [this, g] {
            fail(gatesim::exitcode::kConnection, g->socket.errorString());
        });
        g->socket.connectToHost(options_.target.host, options_.target.port);
        gates_.push_back(std::move(gate));
    }
    watchdog_.start();
}

void LoadRun::connected() {
    // Holds all gates back until the last one is up. The wall clock starts only then, which keeps
    // connection time out of the requests per second.
    if (++connectedGates_ < options_.target.gates.size())
        return;
    wall_.start();
    for (auto& gate : gates_)
        send(*gate);
}

void LoadRun::send(Gate& gate) {
    const gatesim::Request next = source_.next();
    gate.sentCode = next.code;
    const QByteArray request = gatesim::buildRequest(gate.address, next);
    gate.sentType = request[frame::kFrameType];
    // Started after the frame is built, so that work is not part of the round trip.
    gate.sentAt.start();
    gate.socket.write(request);
    gate.socket.flush();
}

void LoadRun::readReplies(Gate& gate) {
    // Only peeks, so the bytes remain for the reads below and a partial frame waits for the rest.
    if (const auto why = gatesim::notAGateway(gate.socket.peek(frame::kSize))) {
        fail(gatesim::exitcode::kNotGateway, QStringLiteral("%1:%2 is not a gateway: %3")
                                                 .arg(options_.target.host)
                                                 .arg(options_.target.port)
                                                 .arg(QString::fromLocal8Bit(*why)));
        return;
    }
    char reply[frame::kSize];
    while (!over_ && gate.socket.bytesAvailable() >= frame::kSize) {
        // Taken before the reply is read, checked and logged, so none of that adds to the figure.
        const std::int64_t ns = gate.sentAt.nsecsElapsed();
        gate.socket.read(reply, frame::kSize);
        if (gate.answered >= options_.requests)
            continue;  // not asked for; the closed loop is over for this gate
        // A wrong reply is counted but still counts as answered, so the gate goes on with its next
        // request.
        if (!acceptable(gate, reply))
            ++errors_;
        if (recordAdmitted_)
            admitted_.record(gate.sentCode, QByteArrayView(reply, frame::kSize));
        // Compares the count before the increment: with a warm-up of 10, the values 0 to 9 are
        // skipped and the eleventh reply gives the first sample.
        if (gate.answered++ >= options_.warmup)
            samples_.push_back(ns);
        if (gate.answered < options_.requests)
            send(gate);
        else if (++doneGates_ == gates_.size())
            finish();
    }
}

bool LoadRun::acceptable(const Gate& gate, const char* reply) const {
    const QByteArrayView f(reply, frame::kSize);
    if (!frame::crcValid(f) || f[frame::kFrameType] != gate.sentType)
        return false;
    return !options_.expectResult || static_cast<std::uint8_t>(f[gatesim::kResultByte]) == *options_.expectResult;
}

// A gate is idle when its count has not moved since the previous tick, so a stall shows between
// one and two time-outs after the last reply. With 1000 ms and a last reply at 100 ms, the tick at
// 1000 notes the new count and the one at 2000 fails. The start value of -1 lets a gate pass the
// first tick.
void LoadRun::checkProgress() {
    for (auto& gate : gates_) {
        const bool idle = gate->answered == gate->answeredAtLastCheck && gate->answered < options_.requests;
        gate->answeredAtLastCheck = gate->answered;
        if (idle) {
            fail(gatesim::exitcode::kNoReply, QStringLiteral("gate %1: no reply within %2 ms")
                                                  .arg(QString::fromLatin1(textforms::serialText(gate->address.senderSn)))
                                                  .arg(options_.target.timeoutMs));
            return;
        }
    }
}

void LoadRun::fail(int exitCode, const QString& why) {
    // Only the first failure is reported; socket errors that follow it, or that come after finish,
    // are dropped.
    if (std::exchange(over_, true))
        return;
    std::fprintf(stderr, "gatesim: %s: %s\n", options_.label.constData(), qPrintable(why));
    emit finished(exitCode);
}

void LoadRun::finish() {
    over_ = true;
    watchdog_.stop();
    const double seconds = static_cast<double>(wall_.nsecsElapsed()) / 1e9;
    // Includes the warm-up replies, because the wall clock ran during them too.
    const std::size_t total = gates_.size() * static_cast<std::size_t>(options_.requests);
    const QByteArray line = gatesim::resultLine(options_.label, gatesim::summarise(std::move(samples_)),
                                                static_cast<double>(total) / seconds, errors_);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    emit finished(errors_ == 0 ? gatesim::exitcode::kOk : gatesim::exitcode::kBadReply);
}
