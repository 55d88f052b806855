#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

// HTTP/1.0 POSTs driven by the event loop: libcurl's multi interface, its
// sockets watched by socket notifiers and its time-outs by a timer, so the
// loop serves everything else while an exchange waits.
//
// Bounds of one exchange: the connection attempt 5000 ms, every wait for reply
// data 5000 ms, the whole exchange (connection, redirects, reply) 15 s, the
// reply body 64 KiB. Redirects are followed (at most 15) only within the
// configured URL's scheme, host and port, so the request never leaves the
// service and https never turns into http; https URLs are verified against the
// system's trusted roots; only http and https are spoken, so a URL from the
// settings file cannot reach local files or other services. Nothing
// (connection, cookie) survives an exchange.
namespace http {

struct PostOutcome {
    bool ok = false;
    QByteArray body;   // the final answer's body, when ok
    QByteArray error;  // why the exchange failed, when not ok; an HTTP error gives its status line
};

class Exchanges : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const PostOutcome& outcome)>;

    explicit Exchanges(QObject* parent = nullptr);
    // Drops every exchange still running, unanswered.
    ~Exchanges() override;
    Exchanges(const Exchanges&) = delete;
    Exchanges& operator=(const Exchanges&) = delete;

    // Starts a POST of `body`. `done` runs on the event loop once the exchange
    // ended, never before post() returns. When `context` is given and is
    // destroyed first, the exchange is dropped unanswered and its connection
    // closed.
    void post(const QByteArray& url, const QByteArray& body, const QByteArray& contentType, QObject* context,
              Done done);

    // Drops every running exchange unanswered (the end of the run).
    void cancelAll();

    int running() const { return static_cast<int>(exchanges_.size()); }

    struct Exchange;  // one POST in flight; its own file's business

private:
    struct Watch;

    static int onSocket(void* easy, int socket, int what, void* self, void* socketData) noexcept;
    static int onTimer(void* multi, long timeoutMs, void* self) noexcept;
    void watch(int socket, int what);
    void act(int socket, int events);
    void collectEnded();
    void finish(Exchange* exchange, const PostOutcome& outcome);
    void drop(Exchange* exchange);

    void* multi_;
    QTimer timer_;
    std::uint64_t serials_ = 0;
    std::unordered_map<int, std::unique_ptr<Watch>> watches_;
    std::unordered_map<void*, std::unique_ptr<Exchange>> exchanges_;  // by easy handle
};

}  // namespace http
