#pragma once

#include "core/state/PaneSink.h"

#include <QByteArray>
#include <QObject>

#include <deque>

// An append-only traffic pane (mmDebugFrom, mmDebugTo): 8-bit lines, of which
// only the most recent `capacity` are kept so that months of traffic do not
// grow memory without bound. A line is kept to its first `kLineCap` bytes, so a
// flood of large reads costs at most capacity * kLineCap.
class TrafficPane : public QObject, public PaneSink {
    Q_OBJECT
public:
    static constexpr std::size_t kDefaultCapacity = 10000;
    static constexpr qsizetype kLineCap = 4096;

    // `line` as the pane keeps it: whole up to kLineCap bytes, else its first
    // kLineCap bytes and a marker with the full count, " ...[<n> bytes]".
    static QByteArray capped(const QByteArray& line);

    explicit TrafficPane(QByteArray name, std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);

    void add(const QByteArray& line) override;
    void clear();

    const QByteArray& name() const { return name_; }
    const std::deque<QByteArray>& lines() const { return lines_; }

signals:
    void lineAdded(const QByteArray& line);
    void cleared();

private:
    QByteArray name_;
    std::size_t capacity_;
    std::deque<QByteArray> lines_;
};
