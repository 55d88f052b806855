#include "console/TerminalText.h"

#include "core/text/Gbk.h"

QByteArray terminalSafe(const QByteArray& gbkLine) {
    // GBK never uses bytes below 0x80 inside a double-byte character, and UTF-8
    // never does either, so control bytes survive the conversion unchanged.
    const QByteArray utf8 = gbk::toUtf8(gbkLine);
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}
