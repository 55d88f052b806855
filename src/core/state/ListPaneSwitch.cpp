/*
 * Steps the shown pane through 0, 1, 2 and back to 0, announcing each step.
 */
#include "core/state/ListPaneSwitch.h"

void ListPaneSwitch::btnDisplayClick() {
    shown_ = (shown_ + 1) % kPaneCount;
    emit changed(shown_);
}
