#pragma once

#include "console/CloseRequests.h"
#include "console/ConsoleControls.h"

#include <QWidget>

#include <functional>

class Gateway;
class GatePanel;
class InfoBar;
class PaneArea;
class TopBar;
class TrayIcon;

// The operator console (TForm1): assembles the top bar, the gate panel, the
// info bar and the panes, switches between full and mini mode, and turns every
// close request into a minimise or, once confirmed, the end of the run. It shows
// the gateway's state and calls its handlers; the rules live in the core.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleWindow(Gateway& gateway, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // A request to close: the close box, the keyboard, "x" or an update's end.
    void requestClose();
    // Notification menu "Show Form": back in normal state and in front.
    void N3Click();
    // Notification menu "Close": asks whether to exit.
    void N4Click();

    TrayIcon& trayIcon() { return *tray_; }

    // Whether the desktop shows a notification area, asked at each close (a
    // panel may come or go); the desktop's answer unless a test says.
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

signals:
    // The operator confirmed the exit: the run ends.
    void exitConfirmed();
    // The operator pressed Upgrade.
    void upgradeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps PosX/PosY current, so every settings save writes where the window is.
    void moveEvent(QMoveEvent* event) override;
    // FormResize: the device traffic pane takes half of what the list leaves.
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMode(bool mini);
    void follow(CloseRequests::Outcome outcome);

    Gateway& gateway_;
    ConsoleControls controls_;
    CloseRequests closing_;
    TopBar* topBar_;
    GatePanel* gatePanel_;
    InfoBar* infoBar_;
    PaneArea* panes_;
    TrayIcon* tray_;
    std::function<bool()> trayAvailable_;
};
