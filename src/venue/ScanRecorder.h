#pragma once

#include "core/admission/ScanNote.h"
#include "core/state/Context.h"
#include "core/state/PaneSink.h"
#include "core/state/TextField.h"
#include "venue/ScanSql.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class VenueStore;

// Puts on record in the venue store every scan that its admissions do not
// hold: refusals, and what the validation service or the administrator code
// opened. Told of a scan before its reply leaves, it only queues it; batches
// go to the store later, on the store's link connection and only while the
// store is online, so no gate waits for them. While the store is offline the
// queue is also appended to a file of the site (not synced: only admissions
// must survive a crash), which the next run sends on.
class ScanRecorder : public QObject, public ScanObserver {
    Q_OBJECT
public:
    struct Faces {
        VenueStore& store;
        const TextField& GateNo;
        PaneSink& to;  // mmDebugTo: records dropped or not kept
        Clock& clock;
        const QString& baseDir;
    };
    // Often and small: the gates' commits that follow a batch wait for its
    // log to be written with theirs, so a few hundred rows at once show in
    // their replies (bench/venue-record.sh). A turn that finds the link busy
    // comes again soon; a batch in flight makes the store's follow skip a
    // turn at most.
    static constexpr int kSendMs = 20;
    static constexpr size_t kBatch = 100;
    // Past this many waiting, the oldest go: a store offline for a day of
    // refusals must not take the gateway's memory.
    static constexpr size_t kMostWaiting = 200000;

    explicit ScanRecorder(Faces faces, QObject* parent = nullptr);

    // Takes up what a run before left in the file, and starts sending.
    void start();
    // Keeps what waits in the file for the next run.
    void stop();

    void scanDecided(const ScanNote& note) override;

    size_t waiting() const { return waiting_.size(); }
    // Sends now what waits (the timer does it every kSendMs).
    void send();

private:
    void keepOnDisk();
    void forgetOnDisk();

    Faces faces_;
    QString path_;
    std::deque<scansql::ScanRecord> waiting_;
    size_t onDisk_ = 0;  // the first waiting records that the file holds
    bool sending_ = false;
    bool diskFailing_ = false;
    quint64 dropped_ = 0;
    QTimer sendTimer_;
};
