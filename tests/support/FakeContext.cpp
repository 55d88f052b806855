/*
 * Plays back scripted numbers; a bound of 0 yields 0 and consumes none.
 */
#include "support/FakeContext.h"

quint32 ScriptedRandom::below(quint32 bound) {
    if (values.empty() || bound == 0)
        return 0;
    const quint32 v = values.front();
    values.pop_front();
    return v % bound;
}
