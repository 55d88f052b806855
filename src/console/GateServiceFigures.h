#pragma once

#include "core/gates/DeviceListener.h"
#include "monitor/ServiceFigures.h"
#include "relay/CloudRelay.h"
#include "relay/ServiceControl.h"

// The listener, the cloud links and the service control as the monitor reports them.
class GateServiceFigures final : public ServiceFigures {
public:
    GateServiceFigures(const DeviceListener& listener, const CloudRelay& relay, const ServiceControl& service)
        : listener_(listener), relay_(relay), service_(service) {}

    Figures serviceFigures() const override {
        Figures f{listener_.isListening(), listener_.port(), service_.AutoStarted, service_.stoppedByOperator(), {}};
        for (int i = 0; i < kGateCount; ++i)
            f.linkUp[static_cast<std::size_t>(i)] = relay_.link(i).state() == QAbstractSocket::ConnectedState;
        return f;
    }

private:
    const DeviceListener& listener_;
    const CloudRelay& relay_;
    const ServiceControl& service_;
};
