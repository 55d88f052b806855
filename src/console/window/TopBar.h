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

    // The update's download, shown beside Upgrade while it runs.
    void showUpdateProgress(int overallPercent);
    void showUpdateStatus(const QByteArray& text);
    void hideUpdateProgress();

signals:
    // The operator pressed Upgrade.
    void upgradeRequested();

private:
    class QProgressBar* updateProgress_;
};
