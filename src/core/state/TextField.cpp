/*
 * Stores a new text, then signals it, ignoring equal ones.
 */
#include "core/state/TextField.h"

void TextField::set(const QByteArray& text) {
    if (text_ == text)
        return;
    text_ = text;
    emit changed(text_);
}
