#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// Frames as a gate controller builds them, and the gateway's replies taken apart
// for people to read.
namespace gatesim {

enum class RequestKind { Parameters, Fixed, Identity, Time, QrScan, CardScan };

struct Request {
    RequestKind kind = RequestKind::Time;
    QByteArray code;         // QR text (at most 14 bytes) or 5/7 raw bytes of a card scan
    bool qrMarker = false;   // byte 29 = 0xCC on a QR scan
};

// Who a simulated gate is on the wire.
struct GateAddress {
    QByteArray senderSn = QByteArray(4, '\0');    // the gate's own serial, 4 bytes
    QByteArray receiverSn = QByteArray(4, '\0');  // the gateway's serial, 4 bytes
    std::uint8_t headType = 1;
};

inline constexpr qsizetype kQrTextBytes = 14;
inline constexpr int kResultByte = 28;  // result code of a scan reply
inline constexpr int kDisplayText = 44; // first byte of the 16-byte display text of a scan reply

// 4 bytes from exactly 8 hex digits.
std::optional<QByteArray> parseSerial(QStringView text);

// The serial one above, wrapping at FFFFFFFF (distinct serials for load gates).
QByteArray nextSerial(const QByteArray& serial);

// One word of the command line: "params", "fixed", "identity", "time", "qr=TEXT"
// or "card=HEX" (10 hex digits of a card serial, or 14 for a raw 7-byte code).
// On failure `error` says why.
std::optional<Request> parseRequest(const QString& word, QString& error);

// The 64-byte frame with its CRC, as the gate would send it.
QByteArray buildRequest(const GateAddress& gate, const Request& request);

// Printable ASCII as is, every other byte as \xNN, so gateway bytes cannot drive the terminal.
QByteArray escaped(QByteArrayView bytes);

// One line: type/sub, serials, CRC verdict and the fields that this reply carries.
QByteArray describeReply(QByteArrayView frame64);

}  // namespace gatesim
