#include "venue/ScanRecorder.h"

#include "core/text/Gbk.h"
#include "venue/VenueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

#ifdef QELM_BENCH_UNRECORDED_SCANS
// The benchmark's baseline: the same build without the record.
constexpr bool kRecorded = false;
#else
constexpr bool kRecorded = true;
#endif
// A batch is a hundred small rows; a store that takes longer is in trouble anyway.
constexpr int kBatchTimeoutMs = 30000;

}  // namespace

ScanRecorder::ScanRecorder(Faces faces, QObject* parent)
    : QObject(parent), faces_(faces), path_(faces.baseDir + QStringLiteral("/Venue/scans.txt")) {
    sendTimer_.setInterval(kSendMs);
    connect(&sendTimer_, &QTimer::timeout, this, [this] { send(); });
}

void ScanRecorder::start() {
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd())
            // A line cut short by a crash is lost with the crash.
            if (auto r = scansql::parse(file.readLine()))
                waiting_.push_back(std::move(*r));
        onDisk_ = waiting_.size();
    }
    sendTimer_.start();
}

void ScanRecorder::stop() {
    sendTimer_.stop();
    keepOnDisk();
}

void ScanRecorder::scanDecided(const ScanNote& note) {
    if (!kRecorded || note.stored)
        return;
    scansql::ScanRecord r;
    const auto kind =
        note.card ? VenueDecision::Kind::Card : note.exit ? VenueDecision::Kind::Exit : VenueDecision::Kind::Entry;
    r.scan = VenueDecision::made(kind, note.code, note.slot, note.serial, faces_.clock.now());
    r.by = {faces_.store.identity(), gbk::toUtf8(faces_.GateNo.text())};
    r.result = note.result;
    r.message = note.message;
    r.decided = note.service ? "service" : note.offline ? "offline" : "online";
    r.rule = note.rule;
    waiting_.push_back(std::move(r));
    if (waiting_.size() > kMostWaiting) {
        waiting_.pop_front();
        onDisk_ -= onDisk_ > 0 ? 1 : 0;
        if (dropped_++ == 0)
            faces_.to.add("--Venue scan record: the oldest refusals waiting for the store are dropped");
    }
}

void ScanRecorder::send() {
    PgConnection* link = faces_.store.link();
    if (!faces_.store.online() || !link) {
        keepOnDisk();
        return;
    }
    // One batch at a time, and only on an idle link: a batch queued before
    // the store's own calls would eat into their time limit.
    if (sending_ || waiting_.empty() || !link->idle())
        return;
    const size_t size = std::min(waiting_.size(), kBatch);
    sending_ = true;
    link->runTransaction(scansql::recordBatch(waiting_, size), kBatchTimeoutMs,
                         [self = QPointer<ScanRecorder>(this), this, size](PgRows rows) {
        if (!self)
            return;
        sending_ = false;
        // A batch that failed waits for the next turn; the store sees the failure on its own calls.
        if (!rows.result || waiting_.size() < size)
            return;
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(size));
        onDisk_ = onDisk_ > size ? onDisk_ - size : 0;
        if (onDisk_ == 0)
            forgetOnDisk();
    });
}

void ScanRecorder::keepOnDisk() {
    if (onDisk_ >= waiting_.size())
        return;
    QDir().mkpath(QFileInfo(path_).path());
    QFile file(path_);
    QByteArray lines;
    for (size_t i = onDisk_; i < waiting_.size(); ++i)
        lines += scansql::lineOf(waiting_[i]);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(lines) == lines.size();
    if (written)
        onDisk_ = waiting_.size();
    if (written == diskFailing_) {
        diskFailing_ = !written;
        faces_.to.add(written ? "--Venue scan record written again: " + gbk::fromQString(path_)
                              : "--Venue scan record not written: " + gbk::fromQString(path_) + ": " +
                                    gbk::fromQString(file.errorString()));
    }
}

void ScanRecorder::forgetOnDisk() {
    if (QFileInfo(path_).size() > 0)
        QFile(path_).resize(0);
}
