#pragma once

#include "AdmittedLog.h"
#include "GateTarget.h"
#include "RequestSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// N gates in a closed loop: each gate sends its next request only after the reply
// to the previous one arrived. Prints one result line with the round-trip percentiles.
class LoadRun : public QObject {
    Q_OBJECT
public:
    struct Options {
        GateTarget target;
        int requests = 0;       // per gate
        int warmup = 0;         // first replies per gate left out of the percentiles
        QByteArray label;
        std::optional<int> expectResult;  // byte 28 that every reply must carry
        QString admittedLog;              // file that gets the codes of opening replies; none when empty
    };

    LoadRun(Options options, RequestSource source, QObject* parent = nullptr);
    ~LoadRun() override;

    void start();

signals:
    void finished(int exitCode);

private:
    struct Gate {
        gatesim::GateAddress address;
        QTcpSocket socket;
        int answered = 0;
        int answeredAtLastCheck = -1;
        char sentType = 0;
        QByteArray sentCode;
        QElapsedTimer sentAt;
    };

    void connected();
    void send(Gate& gate);
    void readReplies(Gate& gate);
    bool acceptable(const Gate& gate, const char* reply) const;
    void checkProgress();
    void fail(int exitCode, const QString& why);
    void finish();

    Options options_;
    RequestSource source_;
    std::vector<std::unique_ptr<Gate>> gates_;
    std::vector<std::int64_t> samples_;
    AdmittedLog admitted_;
    bool recordAdmitted_ = false;
    std::size_t connectedGates_ = 0;
    std::size_t doneGates_ = 0;
    std::size_t errors_ = 0;
    bool over_ = false;
    QElapsedTimer wall_;
    QTimer watchdog_;
};
