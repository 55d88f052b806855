#include "console/TerminalText.h"

#include "core/text/Gbk.h"

#include <algorithm>

QByteArray terminalSafe(const QByteArray& gbkLine) {
    // Every line of traffic passes here, so plain ASCII skips the conversion.
    // GBK never uses bytes below 0x80 inside a double-byte character, and UTF-8
    // never does either, so control bytes survive the conversion unchanged.
    const bool ascii = std::all_of(gbkLine.begin(), gbkLine.end(), [](char c) { return (c & 0x80) == 0; });
    const QByteArray utf8 = ascii ? gbkLine : gbk::toUtf8(gbkLine);
    QByteArray out(utf8.size() * 4, Qt::Uninitialized);
    char* to = out.data();
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            *to++ = '\\';
            *to++ = 'x';
            *to++ = kDigits[b >> 4];
            *to++ = kDigits[b & 0x0F];
        } else {
            *to++ = ch;
        }
    }
    out.truncate(to - out.data());
    return out;
}

void writeTerminalLine(std::FILE* out, const QByteArray& gbkText) {
    const QByteArray line = terminalSafe(gbkText) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
    std::fflush(out);
}
