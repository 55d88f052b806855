#pragma once

#include <QByteArray>

// Where a component writes its traffic-pane lines: all it may do with a pane.
class PaneSink {
public:
    virtual ~PaneSink() = default;
    virtual void add(const QByteArray& line) = 0;
};
