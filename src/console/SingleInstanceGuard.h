#pragma once

#include <QByteArray>
#include <QString>

// Lets one process at a time run per executable file name and user. The lock
// is a listening Unix socket bound to a name in the kernel's abstract
// namespace made of the user id and the executable's file name. It depends on
// no environment variable or folder, so a start from a service manager
// (private /tmp, no runtime directory) and one from a desktop session meet the
// same lock; the kernel frees the name whenever the process ends, also when it
// is killed.
//
// Any user can bind any abstract name, so a name that is taken proves nothing
// by itself: the start connects to it and asks the kernel who listens there
// (SO_PEERCRED). Only a holder with the same user id refuses the start. A name
// held by another user (or by something that does not listen) is passed over
// for the next of a few numbered names, which two starts of one user try in
// the same order and so still meet; when all of them are taken by others, the
// start goes on without a lock rather than let another user keep the gateway
// down.
//
// The same connection carries a later start's request to the holder: a
// holder with a window brings it to the front, one without says how to reach
// it, in a line that the later start prints. Only a start of the same user is
// answered.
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

    // The listening socket on which later starts' questions wait; -1 without
    // a lock. Once the event loop runs, it watches this and calls
    // answerQueries, so that questions never fill the socket's queue.
    int queryDescriptor() const { return lockFd_; }
    // Answers every later start waiting now with `answer` (at most
    // kAnswerBytes; empty: none) and returns how many of them were this user's.
    int answerQueries(const QByteArray& answer);

    // After a refused acquire: what the holder answered (empty: nothing, or no
    // answer within kAnswerWithinMs, as from a holder whose loop is stuck).
    const QByteArray& holderAnswer() const { return holderAnswer_; }

    // The operator's message for a refused start (GBK).
    QByteArray refusalMessage() const;

    // The abstract socket name (without its leading zero byte) that stands for
    // `executableName` and the effective user; `attempt` > 0 gives the
    // numbered names tried when the first is held by another user.
    static QByteArray lockName(const QString& executableName, int attempt = 0);

    // How many names are tried.
    static constexpr int kNames = 8;
    static constexpr int kAnswerWithinMs = 1000;
    static constexpr qsizetype kAnswerBytes = 1024;

private:
    QString name_;
    int lockFd_ = -1;
    QByteArray holderAnswer_;
};

// The file name, without directory, of the running executable as the system
// reports it; `argv0`'s file name when the system does not say.
QString runningExecutableName(const char* argv0);
