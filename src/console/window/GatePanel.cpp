/*
 * Keeps four gate buttons and their Exit switches in step with the gate table, and passes the
 * operator's input on to the manual-open and control handlers. Input does not set the shown state
 * for good: latches and Exit switches are drawn again from the table whenever a slot changes.
 * Dragging is watched through an event filter on the strip, and the panel only emits the wanted
 * corner; its owner moves the window. The constructor fills the button arrays first, because the
 * refresh and layout methods use them without a null check.
 */
#include "console/window/GatePanel.h"

#include "console/ConsoleControls.h"
#include "console/window/GateButton.h"
#include "console/window/GbkText.h"
#include "console/window/StateBindings.h"
#include "core/gates/ManualOpen.h"
#include "core/state/GatewayState.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>

namespace {

QFont gateFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    font.setPixelSize(27);
    return font;
}

// Slot 0 gives A, slot 3 gives D.
QChar letter(int slot) { return QChar(static_cast<char16_t>(u'A' + slot)); }

}  // namespace

GatePanel::GatePanel(GatewayState& state, ManualOpen& manual, ConsoleControls& controls, QWidget* parent)
    : QWidget(parent), state_(state), strip_(new QWidget(this)), close_(new QPushButton(QStringLiteral("x"), this)) {
    bind::name(this, "Panel5", QStringLiteral("Gates"));
    bind::name(strip_, "Panel6", QStringLiteral("Drag strip"));
    // The strip is a plain QWidget, so its mouse events reach this class through eventFilter().
    strip_->installEventFilter(this);

    auto* mini = new QCheckBox(QStringLiteral("Mini"), strip_);
    bind::name(mini, "chkMini", mini->text());
    bind::check(mini, state.chkMini, [&controls] { controls.chkMiniClick(); });
    // Below the strip's point (20, 10), which a drag holds under the pointer.
    mini->move(4, 36);
    auto* keep = new QCheckBox(QStringLiteral("Keep"), strip_);
    bind::name(keep, "chkKeep", keep->text());
    keep->setChecked(state.chkKeep.on());
    // Hidden, yet kept in step with the state by the connection made below.
    keep->hide();

    for (int slot = 0; slot < kGateCount; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        auto* button = new GateButton(this);
        bind::name(button, qPrintable(QStringLiteral("btnGate%1").arg(letter(slot))), {});
        button->setFont(gateFont(font()));
        button->setProperty("tag", slot);
        buttons_[index] = button;
        // The slot is captured by value, so each connection keeps its own number after the loop
        // has moved on.
        connect(&state.gateCaption[index], &TextField::changed, this, [this, slot] { showCaption(slot); });
        showCaption(slot);
        connect(button, &GateButton::mouseReleased, this, [&manual, slot](Qt::MouseButton which) {
            // A release over gate A is not reported here; that gate acts through its click alone.
            // For the others this runs before the click handler below.
            if (slot > 0)
                manual.btnGateBMouseUp(slot, which);
        });
        connect(button, &GateButton::clicked, this, [&manual, slot] { manual.btnGateAClick(slot); });

        auto* exit = new QCheckBox(QStringLiteral("Exit"), this);
        bind::name(exit, qPrintable(QStringLiteral("chkGate%1Exit").arg(letter(slot))),
                   QStringLiteral("Exit gate %1").arg(letter(slot)));
        // clicked comes from the operator, not from setChecked(), so refreshGateButton() can set
        // the switch without calling the handler again.
        connect(exit, &QCheckBox::clicked, this, [&controls, slot](bool on) { controls.chkGateAExitClick(slot, on); });
        exitSwitches_[index] = exit;
    }

    // Checkable is set on all buttons before the latches are shown, since showLatches() checks a
    // button only if it is checkable.
    auto keepMode = [this](bool on) {
        for (GateButton* button : buttons_)
            button->setCheckable(on);
        showLatches();
    };
    keepMode(state.chkKeep.on());
    connect(&state.chkKeep, &Switch::changed, this, keepMode);
    connect(&state.chkKeep, &Switch::changed, keep, &QCheckBox::setChecked);

    bind::name(close_, "btnClose", QStringLiteral("Close"));
    close_->setFlat(true);
    connect(close_, &QPushButton::clicked, this, &GatePanel::closeClicked);

    connect(&state.gates, &GateTable::slotChanged, this, &GatePanel::refreshGateButton);
    // The signal tells only of later changes, so the present state of each slot is drawn once
    // here.
    for (int slot = 0; slot < kGateCount; ++slot)
        refreshGateButton(slot);
    // Last, because it places the buttons, the switches and the close button, which must all exist
    // by now.
    applyMode(state.chkMini.on());
}

void GatePanel::applyMode(bool mini) {
    const layout::Mode mode = layout::mode(mini);
    setFixedHeight(mode.gatePanelHeight);
    strip_->setGeometry(0, 0, layout::kDragStripWidth, mode.gatePanelHeight);
    for (int slot = 0; slot < kGateCount; ++slot) {
        const QRect rect = layout::gateButtonRect(mini, slot);
        buttons_[static_cast<std::size_t>(slot)]->setGeometry(rect);
        // The switches sit at y = 134: inside the 160 pixel panel of full mode, but below the 70
        // pixel one of mini mode, where the panel clips them. No separate hiding is needed.
        exitSwitches_[static_cast<std::size_t>(slot)]->move(rect.left(), layout::kExitSwitchTop);
    }
    close_->setGeometry(layout::closeButtonRect(mini));
    close_->setVisible(mode.closeButtonShown);
}

void GatePanel::refreshGateButton(int slot) {
    const auto index = static_cast<std::size_t>(slot);
    const GateSlot& gate = state_.gates.at(slot);
    GateButton* button = buttons_[index];
    button->showOnline(gate.online());
    button->setToolTip(fromGbk(gate.DevSn));
    // A click toggles a checkable button by itself; this puts back what the table holds. With Keep
    // off the button is not checkable and stays unchecked.
    button->setChecked(button->isCheckable() && state_.gates.latched(slot));
    // Only the value 1 counts as an exit gate; any other leaves the switch off.
    exitSwitches_[index]->setChecked(gate.IsExit == 1);
}

void GatePanel::showCaption(int slot) {
    const auto index = static_cast<std::size_t>(slot);
    const QString caption = captionText(state_.gateCaption[index].text());
    buttons_[index]->setText(caption);
    // The spoken name gets a space where the drawn caption breaks its line.
    buttons_[index]->setAccessibleName(QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void GatePanel::showLatches() {
    for (int slot = 0; slot < kGateCount; ++slot) {
        GateButton* button = buttons_[static_cast<std::size_t>(slot)];
        button->setChecked(button->isCheckable() && state_.gates.latched(slot));
    }
}

bool GatePanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Everything but the strip's three mouse events takes the normal path.
    if (watched != strip_ || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                              type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a left press starts a drag, but the release of any button ends it. A move yields a
    // target only while dragging in mini mode. There the bars above are hidden and the strip lies
    // at the panel's origin, so strip coordinates equal window coordinates.
    if (type == QEvent::MouseButtonPress)
        drag_.press(mouse->button());
    else if (type == QEvent::MouseButtonRelease)
        drag_.release();
    else if (const auto target = drag_.move(window()->pos(), mouse->position().toPoint(), state_.chkMini.on()))
        emit moveWindowTo(*target);
    // Consumed even when nothing moved, so the strip's own handling does not see these events.
    return true;
}
