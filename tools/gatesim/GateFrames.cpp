#include "GateFrames.h"

#include "core/frames/Crc32.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

#include <QtEndian>

namespace gatesim {

namespace {

// Bit 0 of byte 17 marks a frame that wants an answer; the gateway clears it in replies.
constexpr int kRequestControl17 = 0x03;

// Offsets into the 64-byte frame. Byte 29 has two uses: a card scan starts its raw code there,
// while a QR scan puts its marker there and its text from byte 32 on.
constexpr int kQrText = 32;
constexpr int kRawScan = 29;
constexpr int kDirectionCode = 30;     // 1/0x00 reply: 0x03 entry, 0x04 exit
constexpr int kDirectionDigit = 32;    // 1/0x31 reply: '1' entry, '2' exit
constexpr int kGateNo = 34;
constexpr int kTimeText = 45;

// QByteArray::fromHex skips characters that are not hex digits, so the length and each character
// are checked first. Otherwise a typing error would quietly give fewer bytes.
std::optional<QByteArray> hexBytes(QStringView text, qsizetype digits) {
    if (text.size() != digits)
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray quoted(QByteArrayView bytes) { return '"' + escaped(bytes) + '"'; }

QByteArray field(QByteArrayView frame64, qsizetype from, qsizetype length) { return quoted(frame64.sliced(from, length)); }

// The caller passes the entry and exit values because the two replies code them differently, 0x03
// and 0x04 in one, '1' and '2' in the other. The raw value is printed too, so an unknown one can
// still be read.
QByteArray direction(std::uint8_t value, std::uint8_t entry, std::uint8_t exit) {
    const QByteArray name = value == entry ? "entry" : value == exit ? "exit" : "unknown";
    return "direction=" + name + "(" + textforms::codeText(value) + ")";
}

// Needs a full frame, which describeReply has checked. A housekeeping subtype without a case of
// its own, kSubFixed for one, falls back to a hex dump of everything from the body up to the CRC.
QByteArray details(QByteArrayView f) {
    const auto type = static_cast<std::uint8_t>(f[frame::kFrameType]);
    const auto sub = static_cast<std::uint8_t>(f[frame::kFrameTypeSub]);
    const QByteArrayView body = f.sliced(frame::kBody, frame::kCrc - frame::kBody);
    if (type == frame::kTypeScan)
        return "result=" + QByteArray::number(static_cast<std::uint8_t>(f[kResultByte])) + " text=" +
               field(f, kDisplayText, frame::kCrc - kDisplayText);
    if (type != frame::kTypeHousekeeping)
        return "body=" + textforms::hexText(body);
    switch (sub) {
    case frame::kSubParameters:
        return direction(static_cast<std::uint8_t>(f[kDirectionCode]), 0x03, 0x04);
    case frame::kSubIdentity:
        // The gate number ends where the display text begins: 44 - 34 = 10 bytes. Unused zero
        // bytes are not trimmed and show as \x00.
        return direction(static_cast<std::uint8_t>(f[kDirectionDigit]), '1', '2') + " gate_no=" +
               field(f, kGateNo, kDisplayText - kGateNo) + " gate_name=" + field(f, kDisplayText, frame::kCrc - kDisplayText);
    case frame::kSubTime:
        return "time=" + field(f, kTimeText, frame::kCrc - kTimeText);
    default:
        return "body=" + textforms::hexText(body);
    }
}

}  // namespace

std::optional<QByteArray> parseSerial(QStringView text) { return hexBytes(text, 8); }

// Works on the serial as a big-endian unsigned number, so the carry crosses bytes: 000000FF
// becomes 00000100, and FFFFFFFF wraps to 00000000. The argument must hold at least 4 bytes.
QByteArray nextSerial(const QByteArray& serial) {
    QByteArray out(4, '\0');
    qToBigEndian(qFromBigEndian<std::uint32_t>(serial.constData()) + 1U, out.data());
    return out;
}

std::optional<Request> parseRequest(const QString& word, QString& error) {
    static const std::pair<const char*, RequestKind> housekeeping[] = {
        {"params", RequestKind::Parameters}, {"fixed", RequestKind::Fixed},
        {"identity", RequestKind::Identity}, {"time", RequestKind::Time}};
    for (const auto& [name, kind] : housekeeping)
        if (word == QLatin1StringView(name))
            return Request{kind, {}, false};

    // Without '=' the index is -1: left(-1) and sliced(0) both yield the whole word, and the eq >
    // 0 tests below send it on to the unknown-request error.
    const qsizetype eq = word.indexOf(u'=');
    const QString name = word.left(eq);
    const QStringView value = QStringView(word).sliced(eq + 1);
    if (eq > 0 && name == u"qr") {
        QByteArray text = value.toLocal8Bit();
        // The limit counts bytes after the conversion, not characters, since one character may
        // take several bytes in the local encoding.
        if (text.size() > kQrTextBytes) {
            error = QStringLiteral("QR text longer than %1 bytes: %2").arg(kQrTextBytes).arg(value);
            return std::nullopt;
        }
        return Request{RequestKind::QrScan, text, false};
    }
    if (eq > 0 && name == u"card") {
        // Any length but 14 is held to 10 digits, so 12 digits fail in hexBytes and reach the
        // error below. Ten digits give 5 bytes, 14 give 7.
        if (auto raw = hexBytes(value, value.size() == 14 ? 14 : 10))
            return Request{RequestKind::CardScan, *raw, false};
        error = QStringLiteral("card needs 10 hex digits (or 14 for a raw code): %1").arg(value);
        return std::nullopt;
    }
    error = QStringLiteral("unknown request '%1' (params, fixed, identity, time, qr=TEXT, card=HEX)").arg(word);
    return std::nullopt;
}

QByteArray buildRequest(const GateAddress& gate, const Request& request) {
    QByteArray f(frame::kSize, '\0');
    f[frame::kMagic] = f[frame::kMagic + 1] = static_cast<char>(frame::kMagicByte);
    f[frame::kHeadAttr] = static_cast<char>(frame::kOriginatedHeadAttr);
    f[frame::kHeadType] = static_cast<char>(gate.headType);
    // Each replace must put in as many bytes as it takes out, or the fields behind it shift. The
    // serials therefore need 4 bytes; left(4) only trims longer ones.
    f.replace(frame::kReceiverSn, 4, gate.receiverSn.left(4));
    f.replace(frame::kSenderSn, 4, gate.senderSn.left(4));
    f[frame::kControl17] = kRequestControl17;

    auto setKind = [&f](std::uint8_t type, std::uint8_t sub) {
        f[frame::kFrameType] = static_cast<char>(type);
        f[frame::kFrameTypeSub] = static_cast<char>(sub);
    };
    switch (request.kind) {
    case RequestKind::Parameters: setKind(frame::kTypeHousekeeping, frame::kSubParameters); break;
    case RequestKind::Fixed: setKind(frame::kTypeHousekeeping, frame::kSubFixed); break;
    case RequestKind::Identity: setKind(frame::kTypeHousekeeping, frame::kSubIdentity); break;
    case RequestKind::Time: setKind(frame::kTypeHousekeeping, frame::kSubTime); break;
    case RequestKind::QrScan:
        setKind(frame::kTypeScan, frame::kSubQrScan);
        if (request.qrMarker)
            f[kRawScan] = static_cast<char>(frame::kQrMarker);
        // The removed and inserted lengths are equal, at most 14, so the frame keeps its layout
        // and a shorter text is followed by the zeros already there.
        f.replace(kQrText, qMin(request.code.size(), kQrTextBytes), request.code.left(kQrTextBytes));
        break;
    case RequestKind::CardScan:
        setKind(frame::kTypeScan, frame::kSubRawScan);
        f.replace(kRawScan, qMin<qsizetype>(request.code.size(), 7), request.code.left(7));
        break;
    }
    f.resize(frame::kSize);
    // Stamped last, because the CRC has to match the bytes set above.
    frame::stamp(f);
    return f;
}

QByteArray escaped(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        // Backslash and double quote are printable but escaped as well, so the result can stand
        // between quotes and a backslash in it always starts an escape.
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"')
            out.append(c);
        else
            out.append("\\x").append(textforms::codeText(b));
    }
    return out;
}

QByteArray describeReply(QByteArrayView f) {
    if (f.size() != frame::kSize)
        return "short frame of " + QByteArray::number(f.size()) + (f.size() == 1 ? " byte" : " bytes");
    return textforms::codeText(static_cast<std::uint8_t>(f[frame::kFrameType])) + "/" +
           textforms::codeText(static_cast<std::uint8_t>(f[frame::kFrameTypeSub])) +
           " from=" + textforms::serialText(f.sliced(frame::kSenderSn)) +
           " to=" + textforms::serialText(f.sliced(frame::kReceiverSn)) +
           " crc=" + (frame::crcValid(f) ? "ok" : "BAD") + " " + details(f);
}

}  // namespace gatesim
