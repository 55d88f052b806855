/*
 * These inline functions pick members out of one GatewayState and pass them by position, so the
 * order inside each pair of braces has to follow the declaration of the type being built. Seven of
 * them need the state alone; manualFaces and monitorFaces also take objects that are not part of
 * it, which must exist before the call. Several components are handed the same members, such as
 * gates and mmDebugFrom.
 */
#pragma once

#include "core/admission/AdmissionLists.h"
#include "core/admission/FrameProcessor.h"
#include "core/admission/ValidationClient.h"
#include "core/gates/DeviceListener.h"
#include "core/gates/GateCaptions.h"
#include "core/gates/ManualOpen.h"
#include "core/state/GatewayState.h"
#include "monitor/Monitor.h"
#include "relay/CloudRelay.h"
#include "relay/ServiceControl.h"
#include "venue/VenueStore.h"

// The slices of the state that each core component is handed: the one place
// that knows which of its values a component sees.
inline AdmissionLists::Faces listsFaces(GatewayState& s) {
    return {s.context.baseDir, s.LogFileName, s.mmDebugTo, s.context.dialogs};
}

inline VenueStore::Faces venueFaces(GatewayState& s) {
    return {s.venue, s.GateNo, s.mmDebugTo, s.context.clock, s.context.baseDir};
}

inline ValidationClient::Faces validatorFaces(GatewayState& s) {
    return {s.PathAPI, s.mmDebugFrom, s.context.clock, s.context.random};
}

inline FrameProcessor::Faces processorFaces(GatewayState& s) {
    return {s.gates, s.GateNo, s.GateName, s.context.clock};
}

inline DeviceListener::Faces listenerFaces(GatewayState& s) {
    // chkStr and chkHex have braces of their own because they fill one nested value, as they do
    // for the relay.
    return {s.mmDebugFrom, s.mmDebugTo,         s.LabelFrom,       s.gates,
            s.chkUseCloud, {s.chkStr, s.chkHex}, s.context.clock, s.AllowedGates,
            s.ListenAddress};
}

inline CloudRelay::Faces relayFaces(GatewayState& s) {
    return {s.mmDebugFrom, s.mmDebugTo,         s.LabelTo,       s.edtServer,
            s.edtRemotePort, {s.chkStr, s.chkHex}, s.context.clock};
}

inline GateCaptions captionsOf(GatewayState& s) { return {s.gates, s.chkMini, s.gateCaption}; }

inline ManualOpen::Faces manualFaces(GatewayState& s, GateSender& sender, GateCaptions& captions) {
    return {s.gates, sender, s.mmDebugTo, s.chkKeep, captions, s.context.dialogs};
}

inline ServiceControl::Faces serviceFaces(GatewayState& s) {
    // edtRemotePort also goes to the relay, and chkUseCloud to the listener and the monitor, so a
    // change to either member reaches those slices too.
    return {s.edtLocalPort, s.edtRemotePort, s.chkUseCloud,   s.title,          s.startEnabled,
            s.stopEnabled,  s.editsLocked,   s.mmDebugFrom, s.journal,      s.context.clock,
            s.context.dialogs};
}

inline Monitor::Faces monitorFaces(GatewayState& s, const DeviceListener& listener, const CodeStore& codes,
                                   const ServiceFigures& service, const CountedValidator& validation) {
    // listener.traffic() is called here, while the slice is built, so the listener must already be
    // constructed.
    return {s.MonitorListen, s.GateNo,      s.GateName,    s.gates,         listener.traffic(), codes,
            service,         s.chkUseCloud, validation,    s.mmDebugFrom,   s.journal,          s.context.clock};
}
