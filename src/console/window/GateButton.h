#pragma once

#include <QPushButton>

// A large gate button. Reports which mouse button was released over it before
// the release turns into a click, so the captions are rewritten first.
class GateButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // Green while the gate is online, the desktop's button face otherwise; only
    // an online gate's button takes input.
    void showOnline(bool online);

signals:
    void mouseReleased(Qt::MouseButton button);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
