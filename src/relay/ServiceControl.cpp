#include "relay/ServiceControl.h"

#include "core/text/IntegerText.h"
#include "core/text/TimeStamps.h"

ServiceControl::ServiceControl(GatewayState& state, DeviceListener& listener, std::function<void()> closeRelayLinkA)
    : state_(state), listener_(listener), closeRelayLinkA_(std::move(closeRelayLinkA)) {}

bool ServiceControl::openOnLocalPortText() {
    listener_.close();
    const auto port = toInteger(state_.edtLocalPort.text());
    if (!port)
        return false;
    listener_.setPort(*port);
    // Start is the operator asking: whatever still stands in the way is told again.
    reportedOpenFailure_.clear();
    return openListener();
}

bool ServiceControl::openListener() {
    QString reason;
    if (listener_.open(&reason)) {
        reportedOpenFailure_.clear();
        return true;
    }
    const QByteArray failure = "port " + QByteArray::number(listener_.port()) + ": " + reason.toLatin1();
    // A port outside the range stays wrong until someone changes it, so every
    // attempt says so; a port in use may free itself, and one line is enough.
    if (!tcpPort(listener_.port()) || failure != reportedOpenFailure_)
        state_.mmDebugFrom.add("error " + failure + stamps::paneTime(state_.now()));
    reportedOpenFailure_ = failure;
    return false;
}

bool ServiceControl::btnConnectClick() {
    if (openOnLocalPortText()) {
        state_.startEnabled.set(false);
        state_.stopEnabled.set(true);
    }
    // The relay links are not opened here: each opens with the first frame it has to carry.
    state_.title.set("QELM-GATE-TCP " + state_.edtLocalPort.text() +
                     (state_.chkUseCloud.on() ? " use Cloud -- " : " use Local -- ") + kVersion);
    for (const TextField* edit : {&state_.edtLocalPort, &state_.edtRemotePort}) {
        if (!toInteger(edit->text())) {
            complainNotAnInteger(edit->text());
            return false;
        }
    }
    state_.editsLocked.set(true);
    return true;
}

void ServiceControl::Button1Click() {
    listener_.close();
    state_.startEnabled.set(true);
    state_.stopEnabled.set(false);
    closeRelayLinkA_();
    state_.editsLocked.set(false);
}

void ServiceControl::tmr1Timer() {
    // A conversion error box still open: a tick now would stack another copy on it.
    if (errorOpen_)
        return;
    if (!AutoStarted) {
        // Start has just tried to open: a second try in the same tick would only repeat its line.
        if (btnConnectClick())
            AutoStarted = true;
        return;
    }
    if (!listener_.isListening())
        openListener();
}

void ServiceControl::complainNotAnInteger(const QByteArray& text) {
    errorOpen_ = true;
    state_.context.dialogs.showError(notAnIntegerMessage(text));
    errorOpen_ = false;
}
