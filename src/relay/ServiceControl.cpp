#include "relay/ServiceControl.h"

#include "core/text/IntegerText.h"

ServiceControl::ServiceControl(GatewayState& state, DeviceListener& listener, std::function<void()> closeRelayLinkA)
    : state_(state), listener_(listener), closeRelayLinkA_(std::move(closeRelayLinkA)) {}

bool ServiceControl::openOnLocalPortText() {
    listener_.close();
    const auto port = toInteger(state_.edtLocalPort.text());
    if (!port)
        return false;
    if (*port < 1 || *port > 65535)
        return false;  // no such port: the open fails
    listener_.setPort(static_cast<quint16>(*port));
    return listener_.open();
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
        if (!btnConnectClick())
            return;
        AutoStarted = true;
    }
    if (!listener_.isListening())
        listener_.open();
}

void ServiceControl::complainNotAnInteger(const QByteArray& text) {
    errorOpen_ = true;
    state_.context.dialogs.showError(notAnIntegerMessage(text));
    errorOpen_ = false;
}
