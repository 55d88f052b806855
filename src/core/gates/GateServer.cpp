/*
 * Adopts each accepted descriptor into a connection object owned by the server, and queues it as
 * pending only once its socket options are set.
 */
#include "core/gates/GateServer.h"

#include "core/gates/GateConnection.h"
#include "core/gates/SocketTuning.h"

#include <unistd.h>

void GateServer::incomingConnection(qintptr descriptor) {
    auto* c = new GateConnection(this);
    if (!c->setSocketDescriptor(descriptor)) {
        delete c;
        ::close(static_cast<int>(descriptor));  // not adopted: still ours to release
        return;
    }
    sockettuning::limitReads(*c);
    sockettuning::tuneConnected(*c);
    addPendingConnection(c);
}
