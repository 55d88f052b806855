#pragma once

#include "console/CodeStoreChoice.h"
#include "console/GateServiceFigures.h"
#include "console/OperatorJournal.h"
#include "console/VenueStoreFigures.h"
#include "console/StateFaces.h"
#include "monitor/CountedValidator.h"
#include "monitor/Monitor.h"
#include "core/admission/AdmissionLists.h"
#include "core/admission/FrameProcessor.h"
#include "core/admission/ScanAdmission.h"
#include "core/admission/ValidationClient.h"
#include "core/gates/DeviceListener.h"
#include "core/gates/GateCaptions.h"
#include "core/gates/ManualOpen.h"
#include "core/state/GatewayState.h"
#include "relay/CloudRelay.h"
#include "relay/ServiceControl.h"
#include "venue/ScanRecorder.h"
#include "venue/VenueBoardReader.h"
#include "update/Updater.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

// The one object that owns the whole run: the state, the lists, the listener,
// the relay links, the timers. The console shows it; headless mode and tests
// drive it directly.
class Gateway : public QObject {
    Q_OBJECT
public:
    explicit Gateway(Context& context, QObject* parent = nullptr);

    GatewayState state;
    AdmissionLists lists{listsFaces(state)};
    VenueStore venue{venueFaces(state)};
    CodeStoreChoice codes{lists, venue};  // the files, or the venue's store
    ValidationClient validator{validatorFaces(state)};
    CountedValidator countedValidator{validator};
    ScanAdmission scans{state, codes, countedValidator};
    FrameProcessor processor{processorFaces(state), scans};
    DeviceListener listener{listenerFaces(state), processor};
    CloudRelay relay{relayFaces(state), listener};
    GateCaptions captions{captionsOf(state)};
    ManualOpen manual{manualFaces(state, listener, captions)};
    ServiceControl service{serviceFaces(state), listener, [this] { relay.closeLink(0); }};
    OperatorJournal journal{state, listener, codes};
    GateServiceFigures serviceFigures{listener, relay, service};
    Monitor monitor{monitorFaces(state, listener, codes, serviceFigures, countedValidator)};
    VenueStoreFigures venueFigures{venue, state.venue, state.context.clock};
    // Venue mode: every scan the admissions do not hold, on record; the whole venue for /venue.
    ScanRecorder scanRecord{{venue, state.GateNo, state.mmDebugTo, state.context.clock, state.context.baseDir}};
    VenueBoardReader venueBoard{{venue, [this] { return static_cast<int>(std::count_if(state.gates.all().begin(), state.gates.all().end(), [](const GateSlot& g) { return g.online(); })); }, state.context.clock}};
    Updater updater;  // self-update; its automatic check is armed with the timers
    QTimer tmr1;    // watchdog, 3000 ms: the first tick starts the service
    QTimer Timer1;  // gate timer, 1000 ms

    // The creation steps, in their order: log file name, buttons, countdowns,
    // settings, gate captions, lists (or the venue's store). Starts nothing
    // else.
    void FormCreate();

    // Starts the two timers (the service starts with tmr1's first tick), arms
    // the update's automatic check and starts the monitor.
    void startTimers();

    // Every request to close writes the settings first.
    void closeRequest();

    // The end of the run, `why` (for the journal: "SIGTERM", "exit
    // confirmed"): waiting questions to the validation service dropped, the
    // list file written, settings written, listener and links closed, the
    // monitor stopped.
    void orderlyEnd(const QByteArray& why);
};
