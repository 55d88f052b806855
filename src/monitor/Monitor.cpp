/*
 * Gathers the gateway's state on the event loop and hands it to the endpoint's thread through the
 * board. Each timer tick runs publish(), which builds a new snapshot, puts it on the board with
 * the current steady time, and tells systemd the status line if it changed. start() opens the
 * endpoint and sets both timers going; stop() halts them before it closes the endpoint.
 */
#include "monitor/Monitor.h"

#include "ProgramVersion.h"
#include "core/text/TimeStamps.h"
#include "monitor/MonitorAddress.h"
#include "monitor/SystemdNotifier.h"

#include "core/admission/ListHeadings.h"

#include <algorithm>
#include <chrono>

using listheadings::codeCount;

// tally is declared before faces_ and so is built first; it must take the clock from the
// parameter, as faces_ isn't set yet.
Monitor::Monitor(Faces faces, QObject* parent) : QObject(parent), tally(faces.clock), faces_(faces) {
    publishTimer_.setInterval(kPublishMs);
    connect(&publishTimer_, &QTimer::timeout, this, &Monitor::publish);
    connect(&watchdogTimer_, &QTimer::timeout, this, [] { systemdnotify::watchdog(); });
}

void Monitor::gatesListening() {
    // Ready once gates can connect: the manager starts what waits for the gateway then.
    if (!std::exchange(toldReady_, true))
        systemdnotify::ready();
    // Done on every call, not just the first, so the change shows without waiting for the next
    // tick.
    publish();
}

// server_ is declared after board_ and so is destroyed first, which ends its thread before the
// board it reads goes away.
Monitor::~Monitor() = default;

void Monitor::start() {
    openEndpoint();
    // Publishing at once spares the endpoint a first interval of "starting" answers.
    publish();
    publishTimer_.start();
    if (const auto interval = systemdnotify::watchdogPingInterval()) {
        // The first ping goes out now, because the timer fires only after a whole interval.
        systemdnotify::watchdog();
        watchdogTimer_.start(*interval);
    }
}

void Monitor::stop() {
    systemdnotify::stopping();
    publishTimer_.stop();
    watchdogTimer_.stop();
    server_.reset();
}

void Monitor::openEndpoint() {
    if (faces_.Listen.isEmpty() || server_)
        return;
    const QByteArray stamp = stamps::paneTime(faces_.clock.now());
    const auto refused = [this, &stamp](const QByteArray& words) {
        faces_.from.add(words + stamp);
        faces_.journal.add(words);
    };
    const auto at = parseMonitorAddress(faces_.Listen);
    if (!at)
        return refused("error monitor Listen=" + faces_.Listen +
                       " is not an address:port (such as 127.0.0.1:9108): no monitoring endpoint");
    // Held locally until open() succeeds; after a failure server_ stays null and endpointPort()
    // gives 0.
    auto server = std::make_unique<MonitorServer>(board_);
    const Result opened = server->open(*at);
    if (!opened)
        return refused("error monitor " + faces_.Listen + ": " + opened.reason.toLatin1() + ": no monitoring endpoint");
    server_ = std::move(server);
    // venue_ is read here, so setVenueFigures() must come before start() for this line to name the
    // venue pages.
    faces_.from.add("monitor on " + faces_.Listen + ": /metrics /healthz /status.json /" + QByteArray(venue_ ? " /venue /venue.json" : "") + stamp);
}

// Each call fills a new object and gives it out as const, so the endpoint can read one snapshot
// while the loop makes the next.
std::shared_ptr<const MonitorSnapshot> Monitor::snapshot() {
    auto s = std::make_shared<MonitorSnapshot>();
    s->version = kVersion;
    s->mode = venue_ ? "venue" : faces_.chkUseCloud.on() ? "cloud" : "local";
    s->gateNo = faces_.GateNo.text();
    s->gateName = faces_.GateName.text();
    const auto& scans = tally.gates();
    const GateTraffic& traffic = faces_.traffic;
    const ServiceFigures::Figures service = faces_.service.serviceFigures();
    for (int i = 0; i < kGateCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const GateSlot& slot = faces_.gates.at(i);
        s->gates[at] = GateFigures{slot.online(), slot.DevSn, slot.IsExit == 1, traffic.frames[at],
                                   service.linkUp[at], scans[at]};
    }
    s->closed = traffic.closed;
    s->replies = traffic.replies;
    s->validList = codeCount(faces_.codes.display(CodeStore::List::Valid));
    s->cardList = codeCount(faces_.codes.display(CodeStore::List::Card));
    s->usedList = codeCount(faces_.codes.display(CodeStore::List::Used));
    s->validation = faces_.validation.outcomes();
    if (venue_) {
        s->venue = venue_->venueFigures();
        s->inside = s->venue->inside;
        // May be null while the venue has no board yet; the venue pages then answer "starting".
        s->venueBoard = venueBoard_ ? venueBoard_() : nullptr;
    } else {
        s->inside = tally.inside();
    }
    s->listening = service.listening;
    s->started = service.started;
    s->stoppedByOperator = !s->listening && service.stoppedByOperator;
    s->gatePort = service.port;
    s->takenAt = faces_.clock.now();
    return s;
}

QByteArray Monitor::statusLine() {
    int online = 0;
    for (const GateSlot& slot : faces_.gates.all())
        online += slot.online() ? 1 : 0;
    return "gates online " + QByteArray::number(online) + "/" + QByteArray::number(kGateCount) +
           ", admissions today " + QByteArray::number(tally.admissionsToday());
}

void Monitor::publish() {
    board_.publish(snapshot(), std::chrono::steady_clock::now());
    // Sent only when the words differ, not four times a second.
    if (const QByteArray line = statusLine(); line != toldStatus_) {
        toldStatus_ = line;
        systemdnotify::status(line);
    }
}
