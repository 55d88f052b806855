/*
 * Builds the console from its bars and panes and ties them to the gateway, whose state drives the
 * title, the mode and the starting position. Close requests from the close box, the panel and the
 * tray menu are decided by closing_, and follow() turns the outcome into exitConfirmed or a
 * minimised window. Moves are written back to PosX and PosY, and resizes set the device traffic
 * pane's width.
 */
#include "console/window/ConsoleWindow.h"

#include "console/Gateway.h"
#include "console/WindowLayout.h"
#include "console/window/GatePanel.h"
#include "console/window/GbkText.h"
#include "console/window/InfoBar.h"
#include "console/window/PaneArea.h"
#include "console/window/TopBar.h"
#include "console/window/TrayIcon.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

constexpr char kDesignTitle[] = "QELM-GATE-TCP";

// The design font, then a CJK font that Debian ships, so Chinese texts render.
QFont consoleFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    // A size in pixels does not follow the display's DPI, in keeping with the layout's pixel
    // constants.
    font.setPixelSize(15);
    return font;
}

}  // namespace

// gateway_ and the lambda given to closing_ both refer to the gateway, so it has to outlive this
// window.
ConsoleWindow::ConsoleWindow(Gateway& gateway, QWidget* parent)
    : QWidget(parent),
      gateway_(gateway),
      controls_(gateway.state, gateway.captions),
      closing_(gateway.state.closeMode, gateway.state.context.dialogs, [&gateway] { gateway.closeRequest(); }) {
    GatewayState& state = gateway.state;
    setObjectName(QStringLiteral("TForm1"));
    setFont(consoleFont());

    topBar_ = new TopBar(state, gateway.service, this);
    gatePanel_ = new GatePanel(state, gateway.manual, controls_, this);
    infoBar_ = new InfoBar(state, gateway.codes, controls_, this);
    panes_ = new PaneArea(state, gateway.codes, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar_);
    column->addWidget(gatePanel_);
    column->addWidget(infoBar_);
    // Only the panes have a stretch factor, so they take the extra height when the window grows.
    column->addWidget(panes_, 1);

    tray_ = new TrayIcon(this);
    trayAvailable_ = &QSystemTrayIcon::isSystemTrayAvailable;
    connect(tray_, &TrayIcon::showFormRequested, this, &ConsoleWindow::N3Click);
    connect(tray_, &TrayIcon::closeRequested, this, &ConsoleWindow::N4Click);
    connect(topBar_, &TopBar::upgradeRequested, this, &ConsoleWindow::upgradeRequested);
    connect(&gateway.updater, &Updater::progressChanged, topBar_,
            [this](int, int overallPercent) { topBar_->showUpdateProgress(overallPercent); });
    connect(&gateway.updater, &Updater::statusChanged, topBar_, &TopBar::showUpdateStatus);
    connect(&gateway.updater, &Updater::finished, topBar_, &TopBar::hideUpdateProgress);
    connect(gatePanel_, &GatePanel::closeClicked, this, &ConsoleWindow::requestClose);
    connect(gatePanel_, &GatePanel::moveWindowTo, this, [this](QPoint topLeft) { move(topLeft); });

    auto showTitle = [this](const QByteArray& title) {
        setWindowTitle(title.isEmpty() ? QString::fromLatin1(kDesignTitle) : fromGbk(title));
    };
    // The signal reports later changes only, so the current title is shown once by hand.
    showTitle(state.title.text());
    connect(&state.title, &TextField::changed, this, showTitle);

    applyMode(state.chkMini.on());
    connect(&state.chkMini, &Switch::changed, this, &ConsoleWindow::applyMode);
    // applyMode puts the window back where it found it, so the saved position is applied after the
    // first call.
    move(state.PosX, state.PosY);
}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::applyMode(bool mini) {
    const layout::Mode mode = layout::mode(mini);
    // Read before the flags change: setWindowFlags hides the window, and asking afterwards would
    // leave it hidden at the end.
    const bool shown = isVisible();
    const QPoint at = pos();
    // New flags make Qt re-create the native window, which hides it.
    Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
    if (!mode.framed)
        flags |= Qt::FramelessWindowHint;
    // The first test is true when the frame is the opposite of what the mode wants: a framed
    // window has the flag off (false), which equals framed == false, so the flags are set. If they
    // already fit, the native window is kept. The second test catches a window not yet set to stay
    // on top.
    if (windowFlags().testFlag(Qt::FramelessWindowHint) == mode.framed ||
        !windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        setWindowFlags(flags);

    topBar_->setVisible(mode.barsShown);
    infoBar_->setVisible(mode.barsShown);
    panes_->setVisible(mode.barsShown);
    gatePanel_->applyMode(mini);
    if (mini) {
        setFixedSize(mode.window);
    } else {
        // setFixedSize in mini mode sets minimum and maximum alike; unless both are lifted, resize
        // would be held to the mini size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(mode.window);
    }
    move(at);
    // A window brought back from the taskbar may still carry the minimised
    // state; re-created, it must come back as the operator saw it.
    if (shown) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
}

// Without a notification area a minimised console has no menu to end it
// from, so the close itself offers the exit; No minimises to the task bar.
void ConsoleWindow::requestClose() { follow(trayAvailable_() ? closing_.FormClose() : closing_.N4Click()); }

void ConsoleWindow::N3Click() {
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void ConsoleWindow::N4Click() { follow(closing_.N4Click()); }

// Any outcome but Exit minimises. The window does not end the run itself; that is left to whoever
// receives exitConfirmed.
void ConsoleWindow::follow(CloseRequests::Outcome outcome) {
    if (outcome == CloseRequests::Outcome::Exit)
        emit exitConfirmed();
    else
        showMinimized();
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // Ignored in every case, so Qt does not close the window before the outcome is known.
    event->ignore();
    requestClose();
}

void ConsoleWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // x() and y() include the window frame, as move() expects, so a saved position can be handed
    // straight back to it.
    gateway_.state.PosX = x();
    gateway_.state.PosY = y();
}

void ConsoleWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The outer width, frame included, is what debugFromWidth takes; width() would leave the
    // borders out.
    panes_->setDebugFromWidth(layout::debugFromWidth(frameGeometry().width()));
}
