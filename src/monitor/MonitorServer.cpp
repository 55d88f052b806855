/*
 * Serves the monitoring pages from a thread of its own, so that requests don't run on the
 * gateway's event loop. open() works out how many connections may be held, starts the thread and
 * waits until run() reports whether the address could be bound. Each request then takes the
 * board's latest snapshot, works out its health once and passes both to the route's renderer.
 * close() ends the thread's event loop and waits for it.
 */
#include "monitor/MonitorServer.h"

#include "monitor/Health.h"
#include "monitor/MetricsText.h"
#include "monitor/ScreeningServer.h"
#include "monitor/StatusJson.h"
#include "monitor/StatusPage.h"
#include "monitor/VenueJson.h"
#include "monitor/VenuePage.h"

#include <QHttpServer>
#include <QHttpServerResponse>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>

namespace {

using Status = QHttpServerResponse::StatusCode;

// The latest snapshot and its health, as one request sees them.
struct Seen {
    // Shared ownership keeps the snapshot whole for this request while the loop goes on
    // publishing.
    std::shared_ptr<const MonitorSnapshot> snapshot;
    Health health;
    bool head = false;  // HEAD: the answer's status and headers without its body
};

// The board is read once, so the snapshot and its publishing time belong together. A null snapshot
// is fine here: healthOf() turns it into "starting".
Seen look(const SnapshotBoard& board, const QHttpServerRequest& request) {
    const SnapshotBoard::Latest latest = board.latest();
    return {latest.snapshot,
            healthOf(latest.snapshot.get(), std::chrono::steady_clock::now() - latest.publishedAt),
            request.method() == QHttpServerRequest::Method::Head};
}

// For HEAD the body has been rendered like any other and is dropped only here, so the status is
// the one GET would have had.
QHttpServerResponse respond(const Seen& seen, const QByteArray& mime, QByteArray body, Status status = Status::Ok) {
    QHttpServerResponse response(mime, seen.head ? QByteArray() : std::move(body), status);
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    // One request per connection: what follows a head never reaches the parser.
    response.setHeader("Connection", "close");
    return response;
}

QHttpServerResponse notYet(const Seen& seen) { return respond(seen, "text/plain; charset=utf-8", "starting\n", Status::ServiceUnavailable); }

// The pages need nothing but their own inline style.
QHttpServerResponse page(const Seen& seen, QByteArray html) {
    QHttpServerResponse response = respond(seen, "text/html; charset=utf-8", std::move(html));
    response.setHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    return response;
}

// Only a gateway on a venue store has a venue to show, once it has read it.
QHttpServerResponse venueBoardOf(const Seen& seen, const std::function<QHttpServerResponse(const VenueBoard&)>& show) {
    // A 404 needs a snapshot that shows there is no venue. Before the first snapshot that can't be
    // known, so the answer is 503, as it is while the board is still unread.
    if (seen.snapshot && !seen.snapshot->venue)
        return respond(seen, "text/plain; charset=utf-8", "no venue store\n", Status::NotFound);
    if (!seen.snapshot || !seen.snapshot->venueBoard)
        return notYet(seen);
    return show(*seen.snapshot->venueBoard);
}

using Render = std::function<QHttpServerResponse(const Seen&)>;

void route(QHttpServer& http, const SnapshotBoard& board, ScreeningServer& screen, const QString& path,
           Render render) {
    // The handler keeps references to board and screen, so both must outlive the server's last
    // request; the renderer is moved in and owned by the handler.
    http.route(path, [&board, &screen, render = std::move(render)](const QHttpServerRequest& request) {
        try {
            return render(look(board, request));
        } catch (const std::bad_alloc&) {
            // That answer ends; the gateway and the endpoint go on.
            screen.countOutOfMemory();
            return QHttpServerResponse(Status::ServiceUnavailable);
        }
    });
}

void addRoutes(QHttpServer& http, const SnapshotBoard& board, ScreeningServer& screen,
               const SnapshotMetrics& metrics) {
    route(http, board, screen, "/metrics", [&metrics](const Seen& seen) {
        // Until there is a snapshot a scrape gets 503, not a page holding the endpoint's counts
        // alone.
        if (!seen.snapshot)
            return notYet(seen);
        return respond(seen, "text/plain; version=0.0.4; charset=utf-8",
                       QByteArray::fromStdString(metricsText(metrics.Collect())));
    });
    // No check for a missing snapshot: the health already covers it, and its ok flag decides
    // between 200 and 503.
    route(http, board, screen, "/healthz", [](const Seen& seen) {
        return respond(seen, "text/plain; charset=utf-8", healthText(seen.health),
                       seen.health.ok ? Status::Ok : Status::ServiceUnavailable);
    });
    route(http, board, screen, "/status.json", [](const Seen& seen) {
        if (!seen.snapshot)
            return notYet(seen);
        return respond(seen, "application/json", statusJson(*seen.snapshot, seen.health));
    });
    route(http, board, screen, "/", [](const Seen& seen) {
        if (!seen.snapshot)
            return notYet(seen);
        return page(seen, statusPage(*seen.snapshot, seen.health));
    });
    route(http, board, screen, "/venue", [](const Seen& seen) {
        return venueBoardOf(seen, [&](const VenueBoard& venue) { return page(seen, venuePage(venue, seen.health)); });
    });
    route(http, board, screen, "/venue.json", [](const Seen& seen) {
        return venueBoardOf(seen,
                            [&](const VenueBoard& venue) { return respond(seen, "application/json", venueJson(venue)); });
    });
}

}  // namespace

int MonitorServer::placesWithin(quint64 openFileLimit) {
    // Compared before subtracting because the unsigned difference would wrap below zero. A limit
    // 10 above kKeptForGates leaves 10 places, if kMaxConnections allows that many; a huge limit
    // is capped before the cast to int.
    const quint64 spare = openFileLimit > kKeptForGates ? openFileLimit - kKeptForGates : 0;
    return static_cast<int>(std::min<quint64>(spare, ScreeningServer::kMaxConnections));
}

MonitorServer::MonitorServer(const SnapshotBoard& board, QObject* parent) : QThread(parent), board_(board) {}

// The thread must have finished before the QThread object goes, and run() uses this object's
// members until then.
MonitorServer::~MonitorServer() { close(); }

Result MonitorServer::open(const MonitorAddress& at) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    places_ = placesWithin(files.rlim_cur);
    if (places_ == 0)
        return Result::failure("the open-file limit " + QString::number(files.rlim_cur) + " leaves no descriptor beside the " +
                               QString::number(kKeptForGates) + " kept for the gates");
    at_ = at;
    // A promise can be fulfilled only once, so each opening needs a new one. It is set, like at_
    // and places_, before start(), because run() reads all three.
    opened_ = {};
    std::future<Result> opened = opened_.get_future();
    start();
    // Blocks the caller until run() has bound the port or failed, so run() must set the promise on
    // every path.
    return opened.get();
}

void MonitorServer::close() {
    quit();
    wait();
}

void MonitorServer::run() {
    // Created inside run() so that the server and its sockets belong to this thread and are served
    // by its event loop. The screen is the server's child and goes with it, also on the early
    // return.
    QHttpServer http;
    auto* screen = new ScreeningServer(places_, &http);
    if (!screen->listen(at_.host, at_.port)) {
        opened_.set_value(Result::failure(screen->errorString()));
        return;
    }
    // The metrics route holds a reference to this local, which is enough because handlers run only
    // while exec() does.
    const SnapshotMetrics metrics(board_, screen->counts());
    addRoutes(http, board_, *screen, metrics);
    http.bind(screen);
    // Stored before the promise is set, so the port is already there when open() returns.
    port_ = screen->serverPort();
    opened_.set_value(Result::success());
    exec();
}
