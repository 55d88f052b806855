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

signals:
    // The operator asked to close the window.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static QPlainTextEdit* paneView(TrafficPane& pane, QWidget* parent);
};
