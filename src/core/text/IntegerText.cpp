/*
 * Reads signed decimal and hexadecimal texts in one pass, working in 64 bits so that the range is
 * judged on the full number and not on a wrapped one. The helpers after it narrow an integer to a
 * port and put together short texts.
 */
#include "core/text/IntegerText.h"

#include <limits>

std::optional<std::int32_t> toInteger(QByteArrayView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, a lone sign, and a bare "$" or "0x" all end here, with no digit to read.
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * base + digit;
        // Stopping at the first value above 4294967295 keeps the next multiplication far inside 64
        // bits, however long the text is.
        if (value > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return std::nullopt;
    }
    // "-2147483648" passes because the sign is applied before the range check; "-$FFFFFFFF"
    // becomes -4294967295 and is refused.
    if (negative)
        value = -value;
    // Hexadecimal texts name a 32-bit pattern ($FFFFFFFF is -1); decimal ones must fit as they stand.
    if (base == 16 && !negative && value > std::numeric_limits<std::int32_t>::max())
        value -= std::int64_t{1} << 32;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QByteArray notAnIntegerMessage(const QByteArray& text) { return "'" + text + "' is not a valid integer value"; }

std::optional<quint16> tcpPort(std::int32_t value) {
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

QByteArray counted(qint64 count, QByteArrayView one, QByteArrayView many) {
    return QByteArray::number(count) + ' ' + (count == 1 ? one : many).toByteArray();
}
