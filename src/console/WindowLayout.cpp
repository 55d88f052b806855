/*
 * Computes the window's geometry from fixed pixel figures and tracks a strip drag. The close
 * button is placed from the last gate button, and that one from the mode's button size, so a
 * changed size moves them together.
 */
#include "console/WindowLayout.h"

#include "console/Settings.h"
#include "core/state/GatewayState.h"

namespace layout {

Mode mode(bool mini) {
    if (mini)
        return {QSize(488, 70), false, false, 70, QSize(96, 64), true};
    return {QSize(880, 640), true, true, 160, QSize(192, 128), false};
}

QRect gateButtonRect(bool mini, int slot) {
    const QSize size = mode(mini).gateButton;
    // Slot 2 in full mode: 60 + 2 * (192 + 4) = 452.
    return {QPoint(kGateALeft + slot * (size.width() + 4), kGateButtonTop), size};
}

QRect closeButtonRect(bool mini) {
    const QRect d = gateButtonRect(mini, 3);
    // Left plus width, because QRect::right() is one pixel less; in mini mode 360 + 96 = 456.
    return {QPoint(d.left() + d.width(), kGateButtonTop), kCloseButtonSize};
}

int debugFromWidth(int outerWidth) { return (outerWidth - kListPaneWidth) / 2; }

void applyLoadedPosition(GatewayState& state) {
    const QPoint position = SavedWindowPosition(state).value_or(kDesignPosition);
    state.PosX = position.x();
    state.PosY = position.y();
}

}  // namespace layout

void StripDrag::press(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        dragging_ = true;
}

std::optional<QPoint> StripDrag::move(QPoint windowTopLeft, QPoint pointer, bool mini) const {
    if (!dragging_ || !mini)
        return std::nullopt;
    // Window at (300, 200), pointer at (50, 30): the new corner is (330, 220).
    return windowTopLeft + pointer - QPoint(20, 10);
}

void StripDrag::release() { dragging_ = false; }
