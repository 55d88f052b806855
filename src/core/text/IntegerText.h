#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The integer texts of edit boxes and the settings file: an optional sign, then
// decimal digits, or hexadecimal digits after "$" or "0x"/"0X". Nothing else
// (no blanks, no trailing characters); the value must fit 32 bits.
std::optional<std::int32_t> toInteger(QByteArrayView text);

// "'<text>' is not a valid integer value", the conversion error shown to the operator.
QByteArray notAnIntegerMessage(const QByteArray& text);
