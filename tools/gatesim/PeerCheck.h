#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace gatesim {

// Every frame of a gateway begins with 0xEC 0xEC. Given the first bytes that a
// peer sent (any number), says why the peer is not a gateway, or nothing while
// the bytes can still begin a frame.
std::optional<QByteArray> notAGateway(QByteArrayView received);

}  // namespace gatesim
