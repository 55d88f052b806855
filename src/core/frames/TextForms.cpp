#include "core/frames/TextForms.h"

namespace textforms {

QByteArray hexText(QByteArrayView bytes) {
    return QByteArray(bytes.data(), bytes.size()).toHex().toUpper();
}

QByteArray codeText(std::uint8_t byte) {
    return hexText(QByteArrayView(reinterpret_cast<const char*>(&byte), 1));
}

}  // namespace textforms
