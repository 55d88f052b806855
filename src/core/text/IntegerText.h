#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The integer texts of edit boxes and the settings file: an optional sign, then
// decimal digits, or hexadecimal digits after "$" or "0x"/"0X". Nothing else
// (no blanks, no trailing characters); the value must fit 32 bits.
std::optional<std::int32_t> toInteger(QByteArrayView text);

// `value` as a TCP port when it is one (1..65535): port 0 would let the system
// pick a port nobody configured.
std::optional<quint16> tcpPort(std::int32_t value);

// "1 frame", "2 frames": a count with its noun, singular or plural.
QByteArray counted(qint64 count, QByteArrayView one, QByteArrayView many);

// "'<text>' is not a valid integer value", the conversion error shown to the operator.
QByteArray notAnIntegerMessage(const QByteArray& text);
