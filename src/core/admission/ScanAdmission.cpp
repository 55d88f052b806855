#include "core/admission/ScanAdmission.h"

#include "core/admission/RemoteValidator.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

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

ScanAdmission::ScanAdmission(const ScanRulesSource& rules, CodeStore& codes, RemoteValidator& validator)
    : rules_(rules), codes_(codes), validator_(validator) {}

ScanAdmission::Flags ScanAdmission::flagsOf(const ScanRules& rules, const QByteArray& qr) {
    const QByteArray& multi = rules.MulitCode;
    const QByteArray& staff = rules.StaffCode;
    const QByteArray& admin = rules.AdminCode;
    return {!multi.isEmpty() && qr.startsWith(multi), !staff.isEmpty() && qr.startsWith(staff),
            !admin.isEmpty() && qr == admin};
}

ScanAdmission::Verdict ScanAdmission::verdictOf(CodeStore::Outcome outcome) {
    switch (outcome) {
    case CodeStore::Outcome::Admitted:
        break;
    case CodeStore::Outcome::Left:
        return {kOpen, kBye};
    case CodeStore::Outcome::Used:
        return {kUsed, "QRCode have used"};
    case CodeStore::Outcome::Invalid:
        return {kRefused, "QRCode invalid  "};
    case CodeStore::Outcome::NoEntry:
        return {kRefused, "No Enter Found! "};
    case CodeStore::Outcome::Offline:
        return {kRefused, "Store offline   "};
    case CodeStore::Outcome::Refused:
        return {kRefused, {}};
    }
    return {kOpen, kWelcome};
}

void ScanAdmission::HandleScan(const QByteArray& received, QByteArray reply, int slot, int isExit,
                               const QByteArray& addressedSn, std::uint8_t s, PaneSink& shown, QObject* context,
                               Decided decided) {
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

    shown.add({});
    shown.add("Scan...  QRCode=" + qr + ",CardSN=" + card + ", Frame=" +
            textforms::codeText(frame::byteAt(received, frame::kFrameType)) + "," + textforms::codeText(s));

    if (s != frame::kSubRawScan && s != frame::kSubQrScan) {
        decided(reply, s);
        return;
    }
    const ScanRules rules = rules_.scanRules();
    const Flags flags = flagsOf(rules, qr);

    // The administrator always opens, whatever the lists and the service said.
    // A connection without a slot is answered, and counted, as gate A.
    ScanNote note{std::max(slot, 0), isExit != 0, !card.isEmpty(), flags.admin || flags.staff, false,
                  card.isEmpty() ? qr : card, kOpen, {}, addressedSn, false, false, {}};
    auto finish = [this, received, reply = std::move(reply), s, admin = flags.admin, decided = std::move(decided),
                   note = std::move(note)](Verdict verdict, bool offline, bool stored, bool service) mutable {
        note.stored = stored;
        note.service = service;
        if (admin)
            verdict = {kOpen, kHelloAdmin};
        writeBody(received, reply, s, verdict);
        note.result = verdict.r;
        note.offline = offline;
        note.message = reply.mid(kDisplay, kDisplayLength);
        note.rule = verdict.r == kOpen ? QByteArray() : verdict.rule;
        for (ScanObserver* observer : observers_)
            observer->scanDecided(note);
        // Last: it may answer the frames behind this one, and with them end this closure.
        decided(reply, s);
    };
    auto stored = [this, rules, addressedSn, code = card.isEmpty() ? qr : card, isCard = !card.isEmpty(),
                   context, finish = std::move(finish)](CodeStore::Outcome outcome) mutable {
        Verdict v = verdictOf(outcome);
        if (isCard && outcome == CodeStore::Outcome::Invalid)
            v.message = "CardSN invalid";
        if (outcome == CodeStore::Outcome::Refused)
            v.message = codes_.refusalText();
        v.rule = codes_.refusalRule();
        // Asked now: the store answers for the decision that has just arrived.
        const bool offline = codes_.decidedOffline();
        // A store that cannot be reached refuses on its own policy, which the service must not overrule.
        if (const bool opened = v.r == kOpen; !rules.UseAPI || opened || outcome == CodeStore::Outcome::Offline) {
            finish(std::move(v), offline, opened, false);
            return;
        }
        validator_.CheckCodeRemote(
            rules.GateNo, addressedSn, code, 0, context,
            [finish = std::move(finish), offline, rule = v.rule](const RemoteValidator::Answer& answer) mutable {
                // A refusal the service confirms stays the rule's.
                finish({answer.accepted ? kOpen : refusalResult(answer.status), answer.message, rule}, offline, false,
                       true);
            });
    };
    // A gate without a slot is answered as gate A but recorded as itself.
    const CodeStore::Gate gate =
        slot >= 0 ? CodeStore::Gate{slot, addressedSn}
                  : CodeStore::Gate{-1, textforms::serialText(QByteArrayView(received).sliced(frame::kSenderSn, 4))};
    if (!card.isEmpty())
        codes_.admitCard(gate, card, context, std::move(stored));
    else if (isExit == 0)
        codes_.admitEntry(gate, qr, flags.staff, context, std::move(stored));
    else
        codes_.leaveExit(gate, qr, flags.multi, context, std::move(stored));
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
