/*
 * Both functions share one conversion: codeText passes its byte as a one-byte view.
 */
#include "core/frames/TextForms.h"

namespace textforms {

QByteArray hexText(QByteArrayView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    char* to = out.data();
    for (const char ch : bytes) {
        // Where char is signed, 0xEC would otherwise be negative and index before the table.
        const auto b = static_cast<unsigned char>(ch);
        *to++ = kDigits[b >> 4];
        *to++ = kDigits[b & 0x0F];
    }
    return out;
}

QByteArray codeText(std::uint8_t byte) {
    return hexText(QByteArrayView(reinterpret_cast<const char*>(&byte), 1));
}

}  // namespace textforms
