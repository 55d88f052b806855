/*
 * Wraps the key text fixed at build time in a QByteArray.
 */
#include "update/UpdatePublicKey.h"

QByteArray builtInUpdatePublicKey() { return QByteArrayLiteral(QELM_UPDATE_PUBLIC_KEY); }
