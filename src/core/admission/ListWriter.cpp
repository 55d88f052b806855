#include "core/admission/ListWriter.h"

#include "core/state/ProtectedFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace {

// A new file beside the old one, synced and then renamed over it: a crash or
// a full disk mid-write must not cost the valid tickets. On failure the old
// file stays whole and the next change tries again.
Result replaceFile(const QString& path, const std::function<bool(QIODevice&)>& write,
                   const std::function<void()>& beforeRename) {
    // A list file the operator made read-only stays as it is.
    if (!mayReplaceFile(path))
        return Result::success();
    // Unbuffered: a short write must show in the write's count, since the
    // commit does not notice one that happens while it flushes a buffer.
    QSaveFile file(path);
    // Without commit() the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !write(file))
        return Result::failure(file.errorString());
    beforeRename();
    if (file.commit())
        return Result::success();
    return Result::failure(file.errorString());
}

}  // namespace

Result ListWriter::syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Result::success() : Result::failure(QString::fromLocal8Bit(std::strerror(errno)));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return synced ? Result::success() : Result::failure(QString::fromLocal8Bit(std::strerror(error)));
}

ListWriter::~ListWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The thread writes what is pending before it ends.
    if (thread_.joinable())
        thread_.join();
}

void ListWriter::save(CodeList::Snapshot list, QString logPath) { post(Job{std::move(list), std::move(logPath), {}}); }

void ListWriter::save(MakeText make) { post(Job{{}, {}, std::move(make)}); }

void ListWriter::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void ListWriter::finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !job_ && !writing_; });
}

int ListWriter::writesDone() const {
    std::lock_guard lock(mutex_);
    return writesDone_;
}

void ListWriter::run() {
    // The gates wait on the event loop, never on this file: on a busy machine
    // the loop gets the processor first. Failing to yield costs nothing.
    constexpr int kYield = 10;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kYield);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return job_ || stopping_; });
        if (!job_)
            return;
        const Job job = std::move(*job_);
        job_.reset();
        writing_ = true;
        lock.unlock();
        // A log that cannot be synced still gets the list written: holding the
        // list back would keep a used code valid for good.
        const auto write = [&job](QIODevice& file) {
            if (!job.text)
                return job.list.write(file);
            const QByteArray text = job.text();
            return file.write(text) == text.size();
        };
        Result written = replaceFile(path_, write, [&] {
            if (!job.logPath.isEmpty())
                (void)syncFirst_(job.logPath);
        });
        if (written.ok == failing_) {
            failing_ = !written;
            if (context_ && changed_)
                QMetaObject::invokeMethod(
                    context_, [changed = changed_, written = std::move(written)] { changed(written); },
                    Qt::QueuedConnection);
        }
        lock.lock();
        writing_ = false;
        ++writesDone_;
        idle_.notify_all();
    }
}
