/*
 * Turns a scanned code and the 64-byte reply to it into one tab-separated line, and appends it to
 * a file if the reply opened the gate.
 */
#include "AdmittedLog.h"

#include "GateFrames.h"

#include "core/frames/DeviceFrame.h"

namespace gatesim {

std::optional<QByteArray> admittedLine(QByteArrayView code, QByteArrayView reply64) {
    // The size test comes first because the reads after it index into a full frame.
    if (reply64.size() != frame::kSize || !frame::crcValid(reply64) || reply64[frame::kFrameType] != frame::kTypeScan ||
        reply64[kResultByte] != 0)
        return std::nullopt;
    QByteArrayView text = reply64.sliced(kDisplayText, frame::kCrc - kDisplayText);
    if (const qsizetype end = text.indexOf('\0'); end >= 0)
        text = text.first(end);
    // Escaping turns a tab or newline inside either part into \xNN, so the separator stays
    // unambiguous.
    return escaped(code) + '\t' + escaped(text);
}

}  // namespace gatesim

bool AdmittedLog::open(const QString& path) {
    file_.setFileName(path);
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void AdmittedLog::record(QByteArrayView code, QByteArrayView reply64) {
    if (const auto line = gatesim::admittedLine(code, reply64))
        file_.write(*line + '\n');
}
