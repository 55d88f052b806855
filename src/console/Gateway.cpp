#include "console/Gateway.h"

#include "ProgramVersion.h"
#include "console/Settings.h"
#include "console/WindowLayout.h"
#include "core/admission/DailyLog.h"
#include "update/UpdatePublicKey.h"

#include <QCoreApplication>

namespace {
constexpr int kWatchdogMs = 3000;
constexpr int kGateTimerMs = 1000;

// The program file as the update sees it: the running executable, wherever
// the site's files are.
Updater::Setup updateSetup() {
    return Updater::Setup{QCoreApplication::applicationFilePath(), kVersion, builtInUpdatePublicKey()};
}
}  // namespace

Gateway::Gateway(Context& context, QObject* parent)
    : QObject(parent),
      state(context),
      updater(state.update, state.closeMode, context.dialogs, [this] { closeRequest(); }, updateSetup()) {
    listener.setCloudForwarder(&relay);
    scans.addObserver(journal);
    scans.addObserver(monitor.tally);
    connect(&listener, &DeviceListener::listening, &monitor, &Monitor::gatesListening);
    tmr1.setInterval(kWatchdogMs);
    Timer1.setInterval(kGateTimerMs);
    connect(&tmr1, &QTimer::timeout, this, [this] { service.tmr1Timer(); });
    connect(&Timer1, &QTimer::timeout, this, [this] { manual.Timer1Timer(); });
}

void Gateway::FormCreate() {
    state.LogFileName = dailylog::FixLogFileName(state.context.baseDir, state.now());
    state.startEnabled.set(true);
    state.stopEnabled.set(false);
    state.gates.clearCountdowns();
    LoadSettings(state);
    journal.started();
    layout::applyLoadedPosition(state);
    manual.chkKeepClick();
    captions.setAll(CaptionMoment::StartUp);
    if (state.venue.used()) {
        codes.useVenue();
        monitor.setVenueFigures(&venueFigures);
        monitor.setVenueBoard([this] { return venueBoard.board(); });
        scans.addObserver(scanRecord);
        venue.start();
        scanRecord.start();
        venueBoard.start();
    } else {
        lists.btnLoadFileClick();
    }
}

void Gateway::startTimers() {
    tmr1.start();
    Timer1.start();
    updater.start();
    monitor.start();
}

void Gateway::closeRequest() { SaveSettings(state); }

void Gateway::orderlyEnd(const QByteArray& why) {
    journal.stopping(why);
    monitor.stop();
    // Questions to the validation service end unanswered; the list file gets
    // its last write.
    validator.cancelAll();
    lists.finishSaves();
    venueBoard.stop();
    scanRecord.stop();
    venue.stop();
    closeRequest();
    tmr1.stop();
    Timer1.stop();
    listener.close();
    for (int slot = 0; slot < kGateCount; ++slot)
        relay.closeLink(slot);
    journal.stopped();
}
