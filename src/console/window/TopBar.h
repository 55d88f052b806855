#pragma once

#include <QWidget>

class GatewayState;
class ServiceControl;

// The top bar of full mode: Start and Stop, the Local Port box, the Use Cloud
// switch with the cloud server fields, and Upgrade.
class TopBar : public QWidget {
    Q_OBJECT
public:
    TopBar(GatewayState& state, ServiceControl& service, QWidget* parent = nullptr);

signals:
    // The operator pressed Upgrade.
    void upgradeRequested();
};
