#pragma once

#include <QByteArray>

#include <optional>

namespace pushframe {

// The operator's open command for a gate: a 64-byte frame addressed to the gate
// whose serial text is `devSn`, carrying `headType` back to it, CRC stamped.
// Each pair of the serial's first eight characters is read as the integer text
// "0x0" + pair, so a missing pair gives 0 and a single character its own value.
// nullopt when such a text is not a number; `badNumber` then holds it.
std::optional<QByteArray> build(const QByteArray& devSn, int headType, QByteArray& badNumber);

}  // namespace pushframe
