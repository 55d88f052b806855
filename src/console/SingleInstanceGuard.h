#pragma once

#include <QByteArray>
#include <QString>

// Lets one process at a time run per executable file name within one user's
// login. The lock is flock() on a file named after the executable in the
// user's runtime directory ($XDG_RUNTIME_DIR, or else /tmp/qelm-<uid>, mode
// 0700). The kernel drops the lock whenever the process ends, also when it is
// killed, so a lock file left behind never blocks a start; the file is never
// deleted, since deleting it would let a second holder lock a new file of the
// same name.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the lock for `executableName` (a file name without directory,
    // compared as exact text). False when another holder has it. When the lock
    // cannot be set up at all, the program goes on as the only instance: true.
    // The lock is held until the guard is destroyed or the process ends.
    bool acquire(const QString& executableName);

    // The operator's message for a refused start (GBK).
    QByteArray refusalMessage() const;

private:
    QString name_;
    int lockFd_ = -1;
};

// The file name, without directory, of the running executable as the system
// reports it; `argv0`'s file name when the system does not say.
QString runningExecutableName(const char* argv0);
