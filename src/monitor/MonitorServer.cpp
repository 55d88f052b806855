#include "monitor/MonitorServer.h"

#include "monitor/Health.h"
#include "monitor/MetricsText.h"
#include "monitor/StatusJson.h"
#include "monitor/StatusPage.h"
#include "monitor/VenueJson.h"
#include "monitor/VenuePage.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>

#include <chrono>
#include <functional>

namespace {

using Status = QHttpServerResponse::StatusCode;

// The latest snapshot and its health, as one request sees them.
struct Seen {
    std::shared_ptr<const MonitorSnapshot> snapshot;
    Health health;
};

Seen look(const SnapshotBoard& board) {
    const SnapshotBoard::Latest latest = board.latest();
    return {latest.snapshot,
            healthOf(latest.snapshot.get(), std::chrono::steady_clock::now() - latest.publishedAt)};
}

QHttpServerResponse respond(const QByteArray& mime, QByteArray body, Status status = Status::Ok) {
    QHttpServerResponse response(mime, std::move(body), status);
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    return response;
}

QHttpServerResponse notYet() { return respond("text/plain; charset=utf-8", "starting\n", Status::ServiceUnavailable); }

// The page needs nothing but its own inline style.
QHttpServerResponse page(QByteArray html) {
    QHttpServerResponse response = respond("text/html; charset=utf-8", std::move(html));
    response.setHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    return response;
}

using Render = std::function<QHttpServerResponse(const Seen&)>;

// Only a gateway on a venue store has a venue to show, once it has read it.
QHttpServerResponse venueBoardOf(const Seen& seen, const std::function<QHttpServerResponse(const VenueBoard&)>& show) {
    if (seen.snapshot && !seen.snapshot->venue)
        return respond("text/plain; charset=utf-8", "no venue store\n", Status::NotFound);
    if (!seen.snapshot || !seen.snapshot->venueBoard)
        return notYet();
    return show(*seen.snapshot->venueBoard);
}

void route(QHttpServer& http, const SnapshotBoard& board, const QString& path, Render render) {
    http.route(path, QHttpServerRequest::Method::Get, [&board, render = std::move(render)] {
        return render(look(board));
    });
    // Nothing here changes the gateway.
    http.route(path, [] { return QHttpServerResponse(Status::MethodNotAllowed); });
}

void addRoutes(QHttpServer& http, const SnapshotBoard& board) {
    route(http, board, "/metrics", [](const Seen& seen) {
        if (!seen.snapshot)
            return notYet();
        return respond("text/plain; version=0.0.4; charset=utf-8",
                       QByteArray::fromStdString(metricsText(*seen.snapshot)));
    });
    route(http, board, "/healthz", [](const Seen& seen) {
        return respond("text/plain; charset=utf-8", healthText(seen.health),
                       seen.health.ok ? Status::Ok : Status::ServiceUnavailable);
    });
    route(http, board, "/status.json", [](const Seen& seen) {
        if (!seen.snapshot)
            return notYet();
        return respond("application/json", statusJson(*seen.snapshot, seen.health));
    });
    route(http, board, "/", [](const Seen& seen) {
        if (!seen.snapshot)
            return notYet();
        return page(statusPage(*seen.snapshot, seen.health));
    });
    route(http, board, "/venue", [](const Seen& seen) {
        return venueBoardOf(seen, [&](const VenueBoard& venue) { return page(venuePage(venue, seen.health)); });
    });
    route(http, board, "/venue.json", [](const Seen& seen) {
        return venueBoardOf(seen, [](const VenueBoard& venue) { return respond("application/json", venueJson(venue)); });
    });
}

}  // namespace

MonitorServer::MonitorServer(const SnapshotBoard& board, QObject* parent) : QThread(parent), board_(board) {}

MonitorServer::~MonitorServer() { close(); }

Result MonitorServer::open(const MonitorAddress& at) {
    at_ = at;
    opened_ = {};
    std::future<Result> opened = opened_.get_future();
    start();
    return opened.get();
}

void MonitorServer::close() {
    quit();
    wait();
}

void MonitorServer::run() {
    QHttpServer http;
    addRoutes(http, board_);
    auto* tcp = new QTcpServer(&http);
    if (!tcp->listen(at_.host, at_.port)) {
        opened_.set_value(Result::failure(tcp->errorString()));
        return;
    }
    http.bind(tcp);
    port_ = tcp->serverPort();
    opened_.set_value(Result::success());
    exec();
}
