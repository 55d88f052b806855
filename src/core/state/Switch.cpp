/*
 * Stores a switch's new state, then signals it, ignoring repeats.
 */
#include "core/state/Switch.h"

void Switch::set(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    emit changed(on_);
}
