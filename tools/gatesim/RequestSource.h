#pragma once

#include "GateFrames.h"

#include <QRandomGenerator>

#include <vector>

// What a load gate sends next: always the same request, a random code from a
// list, each code of a list once in turn (shared by all gates, so every scan
// is a first entry), or a random code that no list holds (it starts with "R",
// list codes do not).
class RequestSource {
public:
    static RequestSource same(gatesim::Request request);
    static RequestSource fromCodes(std::vector<QByteArray> codes, bool qrMarker, quint32 seed);
    static RequestSource refused(bool qrMarker, quint32 seed);
    static RequestSource eachCodeOnce(std::vector<QByteArray> codes, bool qrMarker);

    gatesim::Request next();

private:
    enum class Mode { Same, Codes, EachOnce, Refused };
    RequestSource(Mode mode, gatesim::Request request, std::vector<QByteArray> codes, quint32 seed);

    Mode mode_;
    gatesim::Request request_;
    std::vector<QByteArray> codes_;
    QRandomGenerator random_;
    std::size_t nextCode_ = 0;
};

// The non-empty lines of a code file (CR LF or LF), each cut to the 14 bytes of a QR text.
std::vector<QByteArray> readCodeFile(const QString& path, QString& error);
