/*
 * Backs the core's clock and random interfaces with the system time and a securely seeded Qt
 * generator.
 */
#pragma once

#include "core/state/Context.h"

#include <QRandomGenerator>

// The real clock and random source.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

class SystemRandom final : public RandomSource {
public:
    quint32 below(quint32 bound) override;

private:
    QRandomGenerator generator_{QRandomGenerator::securelySeeded()};
};
