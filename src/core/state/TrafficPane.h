#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>

// An append-only traffic pane (mmDebugFrom, mmDebugTo): 8-bit lines, of which
// only the most recent `capacity` are kept so that months of traffic do not
// grow memory without bound.
class TrafficPane : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit TrafficPane(QByteArray name, std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);

    void add(const QByteArray& line);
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
