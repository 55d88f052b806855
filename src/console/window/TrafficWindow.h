#pragma once

#include <QMainWindow>

class GatewayState;
class QPlainTextEdit;
class TrafficPane;

// The window shown with a display: the two traffic panes side by side, titled
// with the service title.
class TrafficWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TrafficWindow(GatewayState& state, QWidget* parent = nullptr);

    // Moves to the position saved in the settings, if there is one.
    void applySavedPosition();

signals:
    // The operator asked to close the window.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps PosX/PosY current, so every settings save writes where the window is.
    void moveEvent(QMoveEvent* event) override;

private:
    GatewayState& state_;
    static QPlainTextEdit* paneView(TrafficPane& pane, QWidget* parent);
};
