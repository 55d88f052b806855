#include "core/state/TrafficPane.h"

TrafficPane::TrafficPane(QByteArray name, std::size_t capacity, QObject* parent)
    : QObject(parent), name_(std::move(name)), capacity_(capacity) {}

void TrafficPane::add(const QByteArray& line) {
    lines_.push_back(line);
    while (lines_.size() > capacity_)
        lines_.pop_front();
    emit lineAdded(line);
}

void TrafficPane::clear() {
    lines_.clear();
    emit cleared();
}
