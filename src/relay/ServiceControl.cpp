#include "relay/ServiceControl.h"

#include "core/text/IntegerText.h"
#include "ProgramVersion.h"
#include "core/text/TimeStamps.h"

ServiceControl::ServiceControl(Faces faces, DeviceListener& listener, std::function<void()> closeRelayLinkA)
    : faces_(faces), listener_(listener), closeRelayLinkA_(std::move(closeRelayLinkA)) {}

bool ServiceControl::openOnLocalPortText() {
    listener_.close();
    const auto port = toInteger(faces_.edtLocalPort.text());
    if (!port)
        return false;
    listener_.setPort(*port);
    // Start is the operator asking: whatever still stands in the way is told again.
    reportedOpenFailure_.clear();
    return openListener();
}

bool ServiceControl::openListener() {
    const Result opened = listener_.open();
    if (opened) {
        reportedOpenFailure_.clear();
        return true;
    }
    const QByteArray failure = "port " + QByteArray::number(listener_.port()) + ": " + opened.reason.toLatin1();
    // A port outside the range stays wrong until someone changes it, so every
    // attempt says so; a port in use may free itself, and one line is enough.
    if (!tcpPort(listener_.port()) || failure != reportedOpenFailure_) {
        faces_.from.add("error " + failure + stamps::paneTime(faces_.clock.now()));
        faces_.journal.add("error " + failure);
    }
    reportedOpenFailure_ = failure;
    return false;
}

bool ServiceControl::btnConnectClick() {
    stoppedByOperator_ = false;
    if (openOnLocalPortText()) {
        faces_.startEnabled.set(false);
        faces_.stopEnabled.set(true);
    }
    // The relay links are not opened here: each opens with the first frame it has to carry.
    faces_.title.set("QELM-GATE-TCP " + faces_.edtLocalPort.text() +
                     (faces_.chkUseCloud.on() ? " use Cloud -- " : " use Local -- ") + kVersion);
    for (const TextField* edit : {&faces_.edtLocalPort, &faces_.edtRemotePort}) {
        if (!toInteger(edit->text())) {
            complainNotAnInteger(edit->text());
            return false;
        }
    }
    faces_.editsLocked.set(true);
    return true;
}

void ServiceControl::Button1Click() {
    stoppedByOperator_ = true;
    listener_.close();
    faces_.startEnabled.set(true);
    faces_.stopEnabled.set(false);
    closeRelayLinkA_();
    faces_.editsLocked.set(false);
}

void ServiceControl::tmr1Timer() {
    // A conversion error box still open: a tick now would stack another copy on it.
    if (errorBox_.isOpen())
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
    errorBox_.show([&] { faces_.dialogs.showError(notAnIntegerMessage(text)); });
}
