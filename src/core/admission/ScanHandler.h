#pragma once

#include <QByteArray>

#include <cstdint>

// The scan step of ProcessDeviceFrame (FrameType 4).
class ScanHandler {
public:
    virtual ~ScanHandler() = default;

    // `received` is the 64-byte frame, `reply` its reply skeleton. Writes the
    // reply's bytes 28-59 for the sub-kinds it decides and may change `s` (the
    // sub-kind that the reply's pane line shows).
    virtual void HandleScan(const QByteArray& received, QByteArray& reply, int isExit,
                            const QByteArray& addressedSn, std::uint8_t& s) = 0;
};
