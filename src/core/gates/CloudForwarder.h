#pragma once

#include <QByteArray>

// Where the listener hands a gate's read in cloud mode.
class CloudForwarder {
public:
    virtual ~CloudForwarder() = default;

    // `holdsSlot` is false for a connection whose gate never got a slot (a fifth
    // gate, or header-less bytes from a stranger): its bytes must not travel on
    // gate A's link.
    virtual void ForwardToCloud(int slot, const QByteArray& bytes, bool holdsSlot) = 0;
};
