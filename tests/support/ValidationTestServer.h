#pragma once

#include <QByteArray>

#include <openssl/ssl.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Servers for the validation client's tests. The client blocks the thread that
// calls it, so each server runs on a thread of its own and serves its
// connections one after the other on 127.0.0.1.

class LoopbackServer {
public:
    // Serves one accepted connection (a blocking socket with 10 s limits); the
    // server closes it afterwards.
    using Serve = std::function<void(int socket)>;

    explicit LoopbackServer(Serve serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    QByteArray url(const QByteArray& scheme, const QByteArray& path) const;

    // Sleeps `ms`, or less when the server is being stopped (then false).
    bool pause(int ms);

    // Waits until `count` connections have been served to the end.
    bool waitServed(int count, int timeoutMs = 10000);

private:
    void acceptLoop();

    Serve serve_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int served_ = 0;
    std::thread thread_;
};

struct HttpRequest {
    QByteArray requestLine;  // "POST /checkvalid HTTP/1.0"
    QByteArray head;         // the header lines, CR LF separated
    QByteArray body;

    // The value of header `name` (case ignored); empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// What the server writes: pieces, each after a pause.
struct ReplyPiece {
    int pauseMs = 0;
    QByteArray bytes;
};
using Reply = std::vector<ReplyPiece>;

// A complete HTTP/1.0 answer: status line, Content-Length, `headers` (lines
// ending in CR LF), body.
QByteArray httpAnswer(const QByteArray& status, const QByteArray& body, const QByteArray& headers = {});

// An HTTP server that records every request and answers request number
// `index` (from 0) with what its responder says.
class TestHttpServer {
public:
    using Responder = std::function<Reply(const HttpRequest& request, int index)>;

    explicit TestHttpServer(Responder responder);
    // Answers every request with the same bytes.
    explicit TestHttpServer(const QByteArray& answer);

    QByteArray url(const QByteArray& path = "/checkvalid") const { return server_.url("http", path); }
    std::vector<HttpRequest> requests();
    // Connections that the client closed before the server had sent its whole answer.
    int closedEarly();

private:
    void serve(int socket);
    // Waits `ms` before the next piece of an answer; false when the server
    // stops or the client closes its side first.
    bool waitWhileOpen(int socket, int ms);

    Responder responder_;
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    int closedEarly_ = 0;
    LoopbackServer server_{[this](int socket) { serve(socket); }};
};

// A TLS server with a self-signed certificate for "localhost" made at start.
// It records how each connection began and whether the handshake completed.
class TestTlsServer {
public:
    struct Handshake {
        int firstByte = -1;  // 0x16 when the peer opened with a TLS handshake record
        bool established = false;
    };

    TestTlsServer();

    QByteArray url(const QByteArray& scheme) const { return server_.url(scheme, "/checkvalid"); }
    bool waitHandshakes(int count) { return server_.waitServed(count); }
    std::vector<Handshake> handshakes();

private:
    void serve(int socket);

    // Made before the server starts accepting; freed after it stopped.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::mutex mutex_;
    std::vector<Handshake> handshakes_;
    LoopbackServer server_{[this](int socket) { serve(socket); }};
};
