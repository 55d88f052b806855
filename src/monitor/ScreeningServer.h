#pragma once

#include "monitor/EndpointCounts.h"

#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <list>

class QTcpSocket;

// The endpoint's listening socket, in front of the HTTP parser: it holds at
// most `places` connections, lets a request's head through only when
// requesthead::screen passes it, answers one request per connection, and
// closes a connection that stays idle. Qt HttpServer bounds none of this, and
// sees a connection only once its head has passed.
class ScreeningServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr qint64 kIdleMs = 10'000;
    static constexpr int kSweepMs = 1000;

    explicit ScreeningServer(int places, QObject* parent = nullptr);
    ~ScreeningServer() override;

    const EndpointCounts& counts() const { return counts_; }
    // For a handler that could not finish its answer.
    void countOutOfMemory() { counts_.count(EndpointCounts::Refused::OutOfMemory); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // A connection's life: its head is awaited, then the parser answers it,
    // then what is written leaves and the connection closes.
    enum class Phase { Screening, Answering, Closing };
    struct Visitor {
        QTcpSocket* socket = nullptr;
        Phase phase = Phase::Screening;
        std::chrono::steady_clock::time_point since;
        QMetaObject::Connection screening;
    };
    using Visitors = std::list<Visitor>;

    void enter(Visitor& v, Phase phase);
    void screen(QTcpSocket* socket);
    void refuse(Visitor& v, EndpointCounts::Refused why);
    // Makes a place for a newcomer by closing the oldest connection whose
    // head has not come; false when every connection is being answered.
    bool pushOut();
    void sweep();
    static void drop(QTcpSocket* socket);
    void forget(const QTcpSocket* socket);
    Visitors::iterator find(const QTcpSocket* socket);

    EndpointCounts counts_;
    Visitors visitors_;  // oldest first
    QTimer sweepTimer_;
};
