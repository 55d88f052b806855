#pragma once

#include <QByteArrayView>
#include <QString>

// Creates the one Qt application a fuzz target's sockets, timers and files
// need. Call from LLVMFuzzerInitialize; later calls do nothing.
void startFuzzApplication();

// Runs what the event loop has pending (queued signals, deferred deletes), as
// the loop would between two reads.
void drainEvents();

// Makes `path` hold exactly `bytes`; stops the run when it cannot.
void writeWholeFile(const QString& path, QByteArrayView bytes);
