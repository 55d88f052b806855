/*
 * Caps each incoming line, appends it, drops the oldest beyond the capacity, then signals the kept
 * form.
 */
#include "core/state/TrafficPane.h"

TrafficPane::TrafficPane(QByteArray name, std::size_t capacity, QObject* parent)
    : QObject(parent), name_(std::move(name)), capacity_(capacity) {}

QByteArray TrafficPane::capped(const QByteArray& line) {
    if (line.size() <= kLineCap)
        return line;
    // A 5000-byte line becomes its first 4096 bytes followed by " ...[5000 bytes]".
    return line.left(kLineCap) + " ...[" + QByteArray::number(line.size()) + " bytes]";
}

void TrafficPane::add(const QByteArray& line) {
    const QByteArray kept = capped(line);
    lines_.push_back(kept);
    while (lines_.size() > capacity_)
        lines_.pop_front();
    emit lineAdded(kept);
}

void TrafficPane::clear() {
    lines_.clear();
    emit cleared();
}
