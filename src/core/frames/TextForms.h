#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// How bytes are shown in the panes and compared as serial numbers.
namespace textforms {

// Every byte as two upper-case hex digits, no separators.
QByteArray hexText(QByteArrayView bytes);

// One byte as two upper-case hex digits (FrameType in pane lines).
QByteArray codeText(std::uint8_t byte);

// The 8-digit serial text of a 4-byte serial field (fewer digits if fewer bytes).
inline QByteArray serialText(QByteArrayView fourBytes) { return hexText(fourBytes.first(qMin<qsizetype>(4, fourBytes.size()))); }

}  // namespace textforms
