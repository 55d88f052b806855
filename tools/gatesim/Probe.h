#pragma once

#include "GateTarget.h"

#include <QObject>
#include <QTcpSocket>

#include <memory>
#include <vector>

// Commissioning without gates: connects the given gates, lets each send the
// requests in turn and prints every reply taken apart.
class Probe : public QObject {
    Q_OBJECT
public:
    struct Options {
        GateTarget target;
        bool hex = false;   // also print each frame as hex text
    };

    explicit Probe(Options options, QObject* parent = nullptr);
    ~Probe() override;

    // Blocks until every reply arrived or the first failure; returns the exit code.
    int run(const std::vector<gatesim::Request>& requests);

    // From now on prints every frame that reaches a gate (a manual open, say) until
    // a connection closes, which ends the watch with `ended`.
    void watch();

signals:
    void ended(int exitCode);

private:
    struct Gate;

    bool connectAll();
    int exchange(Gate& gate, const gatesim::Request& request);
    void printArrivals(Gate& gate);
    // False, with a line saying why, once the gate's peer has sent bytes that
    // no gateway sends.
    bool isGateway(Gate& gate);
    QByteArray peerName() const;
    void print(const Gate& gate, const QByteArray& text);
    void printFrame(const Gate& gate, const QByteArray& text, const QByteArray& frame64);

    Options options_;
    std::vector<std::unique_ptr<Gate>> gates_;
};
