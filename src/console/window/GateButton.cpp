/*
 * Shows a gate's online state on its button and announces a mouse release ahead of the click.
 */
#include "console/window/GateButton.h"

#include <QApplication>
#include <QMouseEvent>

void GateButton::showOnline(bool online) {
    // Starts from the application's palette on each call, so going offline drops the green set
    // earlier.
    QPalette colours = QApplication::palette(this);
    if (online) {
        colours.setColor(QPalette::Button, QColor(0, 128, 0));
        colours.setColor(QPalette::ButtonText, Qt::white);
    }
    setPalette(colours);
    setEnabled(online);
    setAccessibleDescription(online ? QStringLiteral("online") : QStringLiteral("offline"));
}

void GateButton::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseReleased(event->button());
    QPushButton::mouseReleaseEvent(event);
}
