/*
 * Builds the row of service controls and ties it to the gateway state. Start and Stop call the
 * service directly and Upgrade only emits a signal, while the edit boxes and the Use Cloud box
 * read and write the state through the bindings. What is enabled, locked or visible follows
 * switches in the state, so the click handlers here change no widget themselves. The download
 * display is driven from outside through the three update methods.
 */
#include "console/window/TopBar.h"

#include "console/WindowLayout.h"
#include "console/window/StateBindings.h"
#include "core/state/GatewayState.h"
#include "relay/ServiceControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Makes an edit box bound to the field both ways and greyed while editsLocked is on. The lock
// stops typing only: a change of the field still reaches the box, since setText works on a
// disabled one.
QLineEdit* lockableEdit(GatewayState& state, TextField& field, const char* name, const QString& accessible, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    bind::name(box, name, accessible);
    box->setFixedWidth(64);
    bind::edit(box, field);
    auto lock = [box](bool locked) {
        box->setReadOnly(locked);
        box->setEnabled(!locked);
    };
    // The connection brings later changes only, so the present lock is applied once by hand.
    lock(state.editsLocked.on());
    QObject::connect(&state.editsLocked, &Switch::changed, box, lock);
    return box;
}

}  // namespace

TopBar::TopBar(GatewayState& state, ServiceControl& service, QWidget* parent) : QWidget(parent) {
    bind::name(this, "Panel1", QStringLiteral("Service"));
    setFixedHeight(layout::kTopBarHeight);

    auto* start = new QPushButton(QStringLiteral("Start"), this);
    bind::name(start, "btnConnect", start->text());
    bind::enabledWhile(start, state.startEnabled);
    // The service is captured by reference, so it must live as long as this button can be clicked.
    connect(start, &QPushButton::clicked, this, [&service] { service.btnConnectClick(); });

    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    bind::name(stop, "Button1", stop->text());
    bind::enabledWhile(stop, state.stopEnabled);
    connect(stop, &QPushButton::clicked, this, [&service] { service.Button1Click(); });

    auto* portLabel = new QLabel(QStringLiteral("Local Port"), this);
    bind::name(portLabel, "Label1", portLabel->text());
    QLineEdit* localPort = lockableEdit(state, state.edtLocalPort, "edtLocalPort", QStringLiteral("Local Port"), this);
    portLabel->setBuddy(localPort);

    auto* useCloud = new QCheckBox(QStringLiteral("Use Cloud"), this);
    bind::name(useCloud, "chkUseCloud", useCloud->text());
    bind::check(useCloud, state.chkUseCloud);

    auto* serverLabel = new QLabel(QStringLiteral("Server"), this);
    bind::name(serverLabel, "lblServer", serverLabel->text());
    QLineEdit* server = lockableEdit(state, state.edtServer, "edtServer", QStringLiteral("Server"), this);
    // Replaces the 64 pixels that lockableEdit has set.
    server->setFixedWidth(150);
    serverLabel->setBuddy(server);
    QLineEdit* remotePort = lockableEdit(state, state.edtRemotePort, "edtRemotePort", QStringLiteral("Server port"), this);
    // The casts give the braced list one element type. Hidden widgets take no room in the row, so
    // it closes up while Use Cloud is off.
    for (QWidget* w : {static_cast<QWidget*>(serverLabel), static_cast<QWidget*>(server), static_cast<QWidget*>(remotePort)})
        bind::visibleWhile(w, state.chkUseCloud);

    auto* upgrade = new QPushButton(QStringLiteral("Upgrade"), this);
    bind::name(upgrade, "btnUpgrade", upgrade->text());
    connect(upgrade, &QPushButton::clicked, this, &TopBar::upgradeRequested);
    updateProgress_ = new QProgressBar(this);
    bind::name(updateProgress_, "updateProgress", QStringLiteral("Update download"));
    updateProgress_->setRange(0, 100);
    updateProgress_->setFixedWidth(120);
    // An explicitly hidden child stays hidden when its parent is shown, until its own show() is
    // called.
    updateProgress_->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    for (QWidget* w : std::initializer_list<QWidget*>{start, stop, portLabel, localPort, useCloud, serverLabel, server,
                                                      remotePort})
        row->addWidget(w);
    // The stretch takes the spare width and so keeps the progress bar and Upgrade at the right
    // edge.
    row->addStretch();
    row->addWidget(updateProgress_);
    row->addWidget(upgrade);
}

// QProgressBar ignores a value outside its range of 0 to 100: after 40, a call with 101 leaves 40
// standing.
void TopBar::showUpdateProgress(int overallPercent) {
    updateProgress_->setValue(overallPercent);
    updateProgress_->show();
}

// Expects UTF-8, unlike the GBK of the state's fields. It does not show the bar.
void TopBar::showUpdateStatus(const QByteArray& text) {
    // The status reads as the bar's tool tip and accessible description.
    const QString status = QString::fromUtf8(text);
    updateProgress_->setToolTip(status);
    updateProgress_->setAccessibleDescription(status);
}

// The last status stays on the hidden bar until showUpdateStatus replaces it.
void TopBar::hideUpdateProgress() { updateProgress_->hide(); }
