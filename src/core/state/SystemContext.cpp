#include "core/state/SystemContext.h"

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

quint32 SystemRandom::below(quint32 bound) { return bound == 0 ? 0 : generator_.bounded(bound); }
