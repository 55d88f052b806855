#pragma once

#include "core/gates/GateInput.h"
#include "core/gates/PaneBudget.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>

class QTcpSocket;

// One gate connection: its socket, who is at the other end, what it sent that
// waits for answers, and the pane text it may still make. It is the context
// of every callback made for it (the socket's signals, the processor's
// answers, a queued turn), so when it goes they go with it.
class GateLink : public QObject {
    Q_OBJECT
public:
    // Where the answering of its frames stands.
    enum class Turn {
        Idle,          // nothing to do until more bytes come
        Answering,     // its frames are being answered further up the stack
        Waiting,       // a frame waits for its answer (a scan asking the store or the service)
        ResumeQueued,  // the rest waits for the next turn of the event loop
    };

    GateLink(QTcpSocket& of, QByteArray from, quint16 fromPort, QDateTime at, QObject* parent = nullptr);

    QTcpSocket& socket;
    const QByteArray address;
    const quint16 port;
    QDateTime acceptedAt;
    bool framed = false;  // has sent one whole frame
    PaneBudget pane;      // the pane text its reads and replies may still make
    GateInput input;

    Turn turn() const { return turn_; }
    // The one place the turn moves. Entering ResumeQueued asks the event loop
    // for the next turn, which comes as `turnFree` with the link Idle.
    void enter(Turn next);

signals:
    void turnFree();

private:
    Turn turn_ = Turn::Idle;
};
