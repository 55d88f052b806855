#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The notification-area icon with its two-entry menu. Where the desktop has no
// notification area the icon simply does not appear; the taskbar button still
// brings the window back.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    QMenu* menu() const { return menu_; }

signals:
    void showFormRequested();  // "Show Form" or a double click on the icon
    void closeRequested();     // "Close"

private:
    QMenu* menu_;
    QSystemTrayIcon* icon_;
};
