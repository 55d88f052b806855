#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

// Blocking HTTP GETs of the update component, run on its background thread.
// Only http and https are spoken (redirects included, never from https to
// http), environment proxies are not used, and a set `cancel` flag ends a
// transfer within a moment.
namespace update {

// Sets up the HTTP and crypto libraries; call on the loop thread before the
// first transfer.
void initialiseTransfers();

// The whole time a transfer may take, connection and redirects included: a
// server that drips its bytes passes the stall test but not this.
constexpr std::chrono::milliseconds kDescriptionDeadline{30000};

// A listed file's deadline: 60 s, and 1 s more for every 256 KiB (begun) of
// its listed size.
std::chrono::milliseconds fileDeadline(qint64 listedSize);

struct Fetched {
    bool ok = false;
    QByteArray body;
    QByteArray error;  // why it failed, when not ok
};

// The whole body of `url`; a body above `maxBytes`, or one not complete
// within `deadline`, fails.
Fetched fetch(const QByteArray& url, qint64 maxBytes, std::chrono::milliseconds deadline,
              const std::atomic<bool>& cancel);

// One listed file and where it goes while it is being checked.
struct FileJob {
    QByteArray url;
    QString tempPath;
    qint64 size = 0;      // listed size
    QByteArray sha256;    // listed digest, lower-case hex
    std::chrono::milliseconds deadline = fileDeadline(size);
};

struct Streamed {
    bool ok = false;
    QByteArray error;  // why it failed, when not ok
};

// Streams `job.url` into a new file at `job.tempPath` (an older file of that
// name is removed first; the new one gets the permissions of a new file),
// cutting the transfer off as soon as it exceeds the listed size or its
// deadline. Ok only when
// the file has exactly the listed size and SHA-256 digest; otherwise the file
// is deleted. `progress` gets the bytes received so far, now and then.
Streamed download(const FileJob& job, const std::atomic<bool>& cancel, const std::function<void(qint64)>& progress);

}  // namespace update
