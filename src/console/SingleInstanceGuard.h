#pragma once

#include <QByteArray>
#include <QString>

// Lets one process at a time run per executable file name and user. The lock
// is a Unix socket bound to a name in the kernel's abstract namespace made of
// the user id and the executable's file name. It depends on no environment
// variable or folder, so a start from a service manager (private /tmp, no
// runtime directory) and one from a desktop session meet the same lock. The
// kernel frees the name whenever the process ends, also when it is killed.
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

    // The abstract socket name (without its leading zero byte) that stands for
    // `executableName` and the effective user.
    static QByteArray lockName(const QString& executableName);

private:
    QString name_;
    int lockFd_ = -1;
};

// The file name, without directory, of the running executable as the system
// reports it; `argv0`'s file name when the system does not say.
QString runningExecutableName(const char* argv0);
