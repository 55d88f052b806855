#pragma once

#include <QByteArray>

// The update publisher's minisign public key (its base64 line), built in with
// the CMake cache variable QELM_UPDATE_PUBLIC_KEY; empty when none was given.
QByteArray builtInUpdatePublicKey();
