/*
 * Runs loopback servers that handle one connection at a time on a thread of their own.
 * LoopbackServer accepts a socket, passes it to a callback, closes it and counts it; the HTTP and
 * TLS servers supply that callback and record what they saw under their own mutex. The stop flag
 * and the served count share a mutex and a condition variable, so a stop cuts pause short and each
 * finished connection wakes waitServed.
 */
#include "support/ValidationTestServer.h"

#include <QList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

constexpr int kSocketLimitSeconds = 10;

// A silent client makes recv or send fail after 10 seconds. Without the limit it could hold the
// serving thread, and the destructor that joins it, for as long as it stays connected.
void limitBlocking(int socket) {
    const timeval limit{kSocketLimitSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool sendAll(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so each round goes on from the offset reached.
        const ssize_t n = ::send(socket, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                 MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads one request: the head up to the blank line, then Content-Length bytes.
bool readRequest(int socket, HttpRequest& request) {
    QByteArray data;
    char buffer[4096];
    qsizetype headEnd = -1;
    // Stays -1 until the blank line is found, then becomes the full request size: a 40-byte head
    // with Content-Length 5 gives 40 + 4 + 5 = 49. Without that header the length counts as 0 and
    // the request ends at the blank line.
    qsizetype wanted = -1;
    while (wanted < 0 || data.size() < wanted) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, n);
        // The search covers all the data so far, because the four bytes of the blank line can be
        // split between two reads.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = data.left(headEnd);
            const qsizetype lineEnd = head.indexOf("\r\n");
            request.requestLine = head.left(lineEnd);
            request.head = lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2);
            wanted = headEnd + 4 + request.header("Content-Length").toLongLong();
        }
    }
    request.body = data.mid(headEnd + 4);
    return true;
}

// The caller owns the returned context; on failure everything made so far is freed before the
// exception.
SSL_CTX* selfSignedContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    bool made = key != nullptr && certificate != nullptr && context != nullptr;
    if (made) {
        // X.509 versions are numbered from zero, so 2 means version 3.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from an hour ago until a day from now, in seconds relative to the current time.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                   -1, -1, 0);
        // Issuer and subject are the same name and the signature uses the certificate's own key,
        // which makes it self-signed.
        X509_set_issuer_name(certificate, name);
        made = X509_set_pubkey(certificate, key) == 1 && X509_sign(certificate, key, EVP_sha256()) > 0 &&
               SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
    }
    // The context holds its own references to both, so these are released on success too; the free
    // functions accept null.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!made) {
        SSL_CTX_free(context);
        throw std::runtime_error("cannot make a self-signed TLS server context");
    }
    return context;
}

}  // namespace

LoopbackServer::LoopbackServer(Serve serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so the system picks one, and getsockname writes it back
    // for port_.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The callback can run from here on, so whatever it uses must already exist. TestHttpServer
    // and TestTlsServer therefore declare server_ last, which also stops the thread before their
    // other members are destroyed.
    thread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The loop still polls the listener until it sees the flag, so the descriptor is closed only
    // after the join.
    thread_.join();
    ::close(listener_);
}

QByteArray LoopbackServer::url(const QByteArray& scheme, const QByteArray& path) const {
    return scheme + "://127.0.0.1:" + QByteArray::number(port_) + path;
}

bool LoopbackServer::pause(int ms) {
    std::unique_lock lock(mutex_);
    // wait_for returns the value of stopping_, hence the negation. pause(0) just checks for a
    // stop.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool LoopbackServer::waitServed(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // `count` is a total since the server started, not since this call.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return served_ >= count; });
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd ready{listener_, POLLIN, 0};
        // The 20 ms limit brings the loop back to the stop flag when no client connects.
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0)
            continue;
        limitBlocking(socket);
        serve_(socket);
        ::close(socket);
        {
            std::lock_guard lock(mutex_);
            // Counted after the callback returns, so what it recorded is complete once waitServed
            // succeeds. Connections without a usable request count too.
            ++served_;
        }
        changed_.notify_all();
    }
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    // Splitting at LF leaves a CR on the lines, which trimmed() removes. The first matching header
    // wins.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray httpAnswer(const QByteArray& status, const QByteArray& body, const QByteArray& headers) {
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers +
           "\r\n" + body;
}

TestHttpServer::TestHttpServer(Responder responder) : responder_(std::move(responder)) {}

TestHttpServer::TestHttpServer(const QByteArray& answer)
    : TestHttpServer([answer](const HttpRequest&, int) { return Reply{{0, answer}}; }) {}

std::vector<HttpRequest> TestHttpServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::serve(int socket) {
    HttpRequest request;
    if (!readRequest(socket, request))
        return;
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        // The index is the request's position in requests_, recorded before the answer so that a
        // client leaving early still shows up.
        index = static_cast<int>(requests_.size());
        requests_.push_back(request);
    }
    // The responder runs without the lock, so it may call requests() itself without a deadlock.
    for (const ReplyPiece& piece : responder_(request, index)) {
        if (!waitWhileOpen(socket, piece.pauseMs) || !sendAll(socket, piece.bytes))
            return;
    }
}

int TestHttpServer::closedEarly() {
    std::lock_guard lock(mutex_);
    return closedEarly_;
}

bool TestHttpServer::waitWhileOpen(int socket, int ms) {
    using Clock = std::chrono::steady_clock;
    constexpr int kStepMs = 10;
    // The wait goes in steps of at most 10 ms, so that both a stop and a close by the client are
    // noticed. With `ms` 0 it returns true without looking at the socket.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!server_.pause(0))
            return false;
        // Rounding up keeps a remainder of, say, 0.4 ms from becoming 0 and ending the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, kStepMs))) <= 0)
            continue;
        char byte = 0;
        // Peeking tells a close (0) from waiting data without consuming it. Data left unread keeps
        // poll ready, so the pause below prevents a busy loop.
        const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            server_.pause(kStepMs);  // more bytes than the request: not an end, just wait
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        std::lock_guard lock(mutex_);
        ++closedEarly_;
        return false;
    }
}

TestTlsServer::TestTlsServer() : context_(selfSignedContext(), &SSL_CTX_free) {}

std::vector<TestTlsServer::Handshake> TestTlsServer::handshakes() {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

void TestTlsServer::serve(int socket) {
    Handshake handshake;
    unsigned char first = 0;
    // Only a peek: SSL_accept must still find this byte. firstByte stays -1 when the peer closes
    // without sending.
    if (::recv(socket, &first, 1, MSG_PEEK) == 1)
        handshake.firstByte = first;
    if (SSL* const ssl = SSL_new(context_.get())) {
        SSL_set_fd(ssl, socket);
        handshake.established = SSL_accept(ssl) == 1;
        if (handshake.established)
            SSL_shutdown(ssl);
        // SSL_free leaves a descriptor set with SSL_set_fd open; LoopbackServer closes it.
        SSL_free(ssl);
    }
    std::lock_guard lock(mutex_);
    handshakes_.push_back(handshake);
}
