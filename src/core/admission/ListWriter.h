#pragma once

#include "core/admission/CodeList.h"
#include "core/text/Result.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Replaces a list file on a thread of its own, so that a million-line write
// never holds the event loop. The loop hands over a snapshot of the list at
// each save; snapshots that come while a write runs fold into one, the
// latest, written right after it. So the file is never more than one write
// behind the saves.
//
// All members are for the event-loop thread; run() is the writer thread.
class ListWriter {
public:
    // Runs on the thread of the context given with it when a write's outcome
    // differs from the one before it: the first failure (with its reason)
    // and the first success after failures. A file the operator made
    // read-only is left alone, which counts as no failure.
    using OutcomeChanged = std::function<void(const Result& written)>;

    // Makes what was written to a file durable. The writer calls it on its
    // own thread for the daily log named with a save, after the new list is
    // written and before it replaces the file: the log line of an admission
    // must be on the disk before a list without the admitted code is.
    using SyncFile = std::function<Result(const QString& path)>;

    explicit ListWriter(QString path, QObject* context = nullptr, OutcomeChanged changed = {},
                        SyncFile syncFirst = syncFile)
        : path_(std::move(path)), context_(context), changed_(std::move(changed)), syncFirst_(std::move(syncFirst)) {}
    // Finishes the pending writes, then ends the thread.
    ~ListWriter();
    ListWriter(const ListWriter&) = delete;
    ListWriter& operator=(const ListWriter&) = delete;

    // Writes `list` now, or right after the running write unless a later save
    // replaces it first; `logPath`, when given, is synced before the list
    // replaces its file.
    void save(CodeList::Snapshot list, QString logPath = {});
    // Writes the text that `make` makes, on the writer's thread: for a copy
    // that is not a list, handed over as a value (its data shared, not copied).
    using MakeText = std::function<QByteArray()>;
    void save(MakeText make);

    // fsync() of the file at `path`; a file that does not exist has nothing to sync.
    static Result syncFile(const QString& path);

    // Returns once every save handed over is written, or its write failed.
    // For everything that reads or replaces the file, and for the end.
    void finish();

    // Writes attempted so far, failed ones included.
    int writesDone() const;

private:
    void run();

    const QString path_;
    QObject* const context_;
    const OutcomeChanged changed_;
    const SyncFile syncFirst_;
    bool failing_ = false;  // the writer thread's own
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job or the stop, for the thread
    std::condition_variable idle_;  // the thread ended a write
    struct Job {
        CodeList::Snapshot list;
        QString logPath;
        MakeText text;  // set: written instead of the list
    };
    void post(Job job);
    std::optional<Job> job_;
    bool writing_ = false;
    bool stopping_ = false;
    int writesDone_ = 0;
    std::thread thread_;
};
