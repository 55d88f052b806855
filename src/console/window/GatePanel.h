#pragma once

#include "console/WindowLayout.h"

#include <QWidget>

#include <array>

class ConsoleControls;
class GateButton;
class GatewayState;
class ManualOpen;
class QCheckBox;
class QPushButton;

// The gate panel: the drag strip with the Mini switch, the four gate buttons
// with their Exit switches, and the "x" button of mini mode.
class GatePanel : public QWidget {
    Q_OBJECT
public:
    GatePanel(GatewayState& state, ManualOpen& manual, ConsoleControls& controls, QWidget* parent = nullptr);

    // Places everything for the mode.
    void applyMode(bool mini);

signals:
    void closeClicked();
    // Dragging the strip in mini mode: the window's new top-left corner.
    void moveWindowTo(QPoint topLeft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCaption(int slot);
    // Online colour and enabled state, serial tip, latch and Exit switch of one
    // gate, as the gate table holds them: run on each of its changes.
    void refreshGateButton(int slot);
    void showLatches();

    GatewayState& state_;
    QWidget* strip_;
    std::array<GateButton*, 4> buttons_{};
    std::array<QCheckBox*, 4> exitSwitches_{};
    QPushButton* close_;
    StripDrag drag_;
};
