#include "core/gates/GateLink.h"

#include <utility>

GateLink::GateLink(QTcpSocket& of, QByteArray from, quint16 fromPort, QDateTime at, QObject* parent)
    : QObject(parent), socket(of), address(std::move(from)), port(fromPort), acceptedAt(std::move(at)) {}

void GateLink::enter(Turn next) {
    turn_ = next;
    switch (next) {
    case Turn::ResumeQueued:
        // Queued on the link itself: dropped if the connection goes first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                enter(Turn::Idle);
                emit turnFree();
            },
            Qt::QueuedConnection);
        break;
    case Turn::Idle:
    case Turn::Answering:
    case Turn::Waiting:
        break;
    }
}
