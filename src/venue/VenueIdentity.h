#pragma once

#include "core/text/Result.h"

#include <QByteArray>
#include <QString>

// The name a gateway goes by in the venue's store. Every gateway installed
// from the package starts with the same GateNo, so the store must not tell
// gateways apart by it: each site gets a name of its own, made once and kept
// in its Venue/ folder, unless the settings name one ([Venue] Gateway).
namespace venueidentity {

struct Identity {
    QByteArray name;  // UTF-8
    Result kept;      // a failure: the name holds for this run only
};

// The configured name when there is one; else the one kept in `folder`,
// made there first ("<host>-<8 hex digits>") when there is none.
Identity identityFor(const QByteArray& configured, const QString& folder);

}  // namespace venueidentity
