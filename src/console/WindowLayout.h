#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class GatewayState;

// The console window's geometry rules, kept free of widgets so that they hold
// (and are tested) without a display: the two modes, the gate buttons, the
// traffic pane width and dragging the mini strip.
namespace layout {

inline constexpr QPoint kDesignPosition{315, 111};
inline constexpr int kTopBarHeight = 41;
inline constexpr int kInfoBarHeight = 58;
inline constexpr int kListPaneWidth = 166;
inline constexpr int kDragStripWidth = 57;
inline constexpr int kGateButtonTop = 4;
inline constexpr int kGateALeft = 60;
inline constexpr int kExitSwitchTop = 134;
inline constexpr QSize kCloseButtonSize{23, 64};

// What the Mini switch decides.
struct Mode {
    QSize window;          // outer size
    bool framed;           // sizeable border and title bar
    bool barsShown;        // top bar, info bar and panes
    int gatePanelHeight;
    QSize gateButton;
    bool closeButtonShown;  // the "x" button
};

Mode mode(bool mini);

// Gate button `slot` (0..3): A at its fixed left edge, each next one a button
// width and 4 pixels further right.
QRect gateButtonRect(bool mini, int slot);

// The "x" button: right of gate button D.
QRect closeButtonRect(bool mini);

// The device traffic pane follows the window: (outer width - 166) / 2.
int debugFromWidth(int outerWidth);

// The window keeps its design position unless the settings gave both
// coordinates non-zero; either way PosX/PosY then say where it is.
void applyLoadedPosition(GatewayState& state);

}  // namespace layout

// Dragging the mini strip: pressed with the left button, the strip's point
// (20, 10) follows the pointer; in full mode nothing moves.
class StripDrag {
public:
    void press(Qt::MouseButton button);
    // The window's new top-left for a pointer at `pointer` (strip coordinates),
    // or nothing when the window stays where it is.
    std::optional<QPoint> move(QPoint windowTopLeft, QPoint pointer, bool mini) const;
    void release();

    bool PanelDragging() const { return dragging_; }

private:
    bool dragging_ = false;
};
