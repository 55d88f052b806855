#include "core/admission/ScanAdmission.h"

#include "core/admission/AdmissionLists.h"
#include "core/admission/RemoteValidator.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "core/state/GatewayState.h"

#include <algorithm>

namespace {

// Where a scan's content sits in the received frame.
constexpr int kRawScan = 29;       // 7 raw bytes of a 0x0E scan; 0xCC here marks a QR scan
constexpr int kRawScanLength = 7;
constexpr int kQrText = 32;        // 14 bytes of QR text
constexpr int kQrTextLength = 14;

// Reply body layout.
constexpr int kResult = 28;
constexpr int kFlag = 40;          // always 1 in a decided reply
constexpr int kDisplay = 44;       // 16 bytes of text for the gate's display
constexpr int kDisplayLength = 16;

const QByteArray kWelcome = "Have a good time";
const QByteArray kBye = "Thank you, bye !";
const QByteArray kHelloAdmin = "Hello, admin    ";

constexpr std::uint8_t kOpen = 0;
constexpr std::uint8_t kRefused = 1;
constexpr std::uint8_t kUsed = 2;

// The result byte of a refusal by the service: the low 8 bits of its status,
// except that a refusing status whose low 8 bits are 0 (256, 512, the most
// negative integer) must not read as "open".
std::uint8_t refusalResult(std::int32_t status) {
    const auto low = static_cast<std::uint8_t>(status & 0xFF);
    return low == kOpen ? kRefused : low;
}

}  // namespace

ScanAdmission::ScanAdmission(GatewayState& state, AdmissionLists& lists, RemoteValidator& validator)
    : state_(state), lists_(lists), validator_(validator) {}

ScanAdmission::Flags ScanAdmission::flagsOf(const QByteArray& qr) const {
    const QByteArray& multi = state_.MulitCode;
    const QByteArray& staff = state_.StaffCode;
    const QByteArray& admin = state_.AdminCode;
    return {!multi.isEmpty() && qr.startsWith(multi), !staff.isEmpty() && qr.startsWith(staff),
            !admin.isEmpty() && qr == admin};
}

ScanAdmission::Verdict ScanAdmission::decideCard(const QByteArray& card) {
    if (!lists_.mmoQRCard.contains(card))
        return {kRefused, "CardSN invalid"};
    lists_.AppendUsedCode(card);
    return {kOpen, kWelcome};
}

ScanAdmission::Verdict ScanAdmission::decideEntry(const QByteArray& qr, const Flags& flags) {
    CodeList& used = lists_.mmoQRCodeIN;
    CodeList& allowed = lists_.mmoQRCodeAllow;
    if (!flags.staff && used.contains(qr))
        return {kUsed, "QRCode have used"};
    const qsizetype at = allowed.find(qr);
    if (at < 0)
        return {kRefused, "QRCode invalid  "};
    // The daily log line goes first: a crash between the two then leaves the
    // code both valid and used (refused as used after a restart) instead of
    // in neither list, where its holder could no longer enter at all.
    lists_.AppendUsedCode(qr);
    // A staff code keeps its entry and may enter again.
    if (!flags.staff)
        allowed.remove(at);
    lists_.SaveAllowedList();
    if (!used.contains(qr))
        used.add(qr);
    return {kOpen, kWelcome};
}

ScanAdmission::Verdict ScanAdmission::decideExit(const QByteArray& qr, const Flags& flags) {
    CodeList& used = lists_.mmoQRCodeIN;
    const qsizetype at = used.find(qr);
    if (at < 0)
        return {kRefused, "No Enter Found! "};
    // A multi-entry code goes back to the valid list so that it can enter
    // again; the file catches up at the next save.
    if (flags.multi) {
        used.remove(at);
        lists_.mmoQRCodeAllow.add(qr);
    }
    return {kOpen, kBye};
}

void ScanAdmission::HandleScan(const QByteArray& received, QByteArray reply, int isExit,
                               const QByteArray& addressedSn, std::uint8_t s, QObject* context, Decided decided) {
    QByteArray qr;
    QByteArray card;
    if (frame::byteAt(received, kRawScan) == frame::kQrMarker)
        s = frame::kSubQrScan;
    if (s == frame::kSubRawScan) {
        const QByteArray v = textforms::hexText(QByteArrayView(received).sliced(kRawScan, kRawScanLength));
        // A card reader delivers 5 serial bytes behind a high nibble of 2 and
        // pads with two zero bytes; everything else is a short code.
        if (v.startsWith('2') && v.endsWith("0000"))
            card = v.left(10);
        else
            qr = v;
    } else if (s == frame::kSubQrScan) {
        qr = received.mid(kQrText, kQrTextLength);
    }

    state_.mmDebugTo.add({});
    state_.mmDebugTo.add("Scan...  QRCode=" + qr + ",CardSN=" + card + ", Frame=" +
                         textforms::codeText(frame::byteAt(received, frame::kFrameType)) + "," +
                         textforms::codeText(s));

    const Flags flags = flagsOf(qr);
    if (s != frame::kSubRawScan && s != frame::kSubQrScan) {
        decided(reply, s);
        return;
    }

    Verdict v = !card.isEmpty() ? decideCard(card) : isExit == 0 ? decideEntry(qr, flags) : decideExit(qr, flags);

    // The administrator always opens, whatever the lists and the service said.
    auto finish = [received, reply = std::move(reply), s, admin = flags.admin,
                         decided = std::move(decided)](Verdict verdict) mutable {
        if (admin)
            verdict = {kOpen, kHelloAdmin};
        writeBody(received, reply, s, verdict);
        decided(reply, s);
    };
    if (!state_.UseAPI() || v.r == kOpen) {
        finish(std::move(v));
        return;
    }
    validator_.CheckCodeRemote(state_.GateNo.text(), addressedSn, card.isEmpty() ? qr : card, 0, context,
                               [finish = std::move(finish)](const RemoteValidator::Answer& answer) mutable {
                                   finish({answer.accepted ? kOpen : refusalResult(answer.status), answer.message});
                               });
}

void ScanAdmission::writeBody(const QByteArray& received, QByteArray& reply, std::uint8_t s, const Verdict& v) {
    char* body = reply.data();
    body[kResult] = static_cast<char>(v.r);
    std::fill(body + kResult + 1, body + kDisplay, '\0');
    body[kFlag] = 1;
    // The display takes the first 16 bytes of the message; behind a shorter
    // one a 0x0E reply is zero-padded and a 0x1E reply keeps the received bytes.
    for (int i = 0; i < kDisplayLength; ++i) {
        const int at = kDisplay + i;
        body[at] = i < v.message.size() ? v.message[i] : s == frame::kSubRawScan ? '\0' : received[at];
    }
}
