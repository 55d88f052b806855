#pragma once

#include "core/admission/CodeStore.h"
#include "core/admission/ScanHandler.h"
#include "core/admission/ScanNote.h"
#include "core/state/PaneSink.h"
#include "core/state/ScanRules.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class RemoteValidator;

// The gateway's own decision on a scan in local mode: card serials against
// the card list, QR codes against the valid and the used lists according to
// the gate's direction, multi-entry, staff and administrator codes, and the
// validation service for what the lists refuse.
class ScanAdmission final : public ScanHandler {
public:
    ScanAdmission(const ScanRulesSource& rules, CodeStore& codes, RemoteValidator& validator);

    void HandleScan(const QByteArray& received, QByteArray reply, int slot, int isExit,
                    const QByteArray& addressedSn, std::uint8_t s, PaneSink& shown, QObject* context,
                    Decided decided) override;

    // Told of every decided scan from then on.
    void addObserver(ScanObserver& observer) { observers_.push_back(&observer); }

private:
    struct Verdict {
        std::uint8_t r;
        QByteArray message;
        QByteArray rule = {};  // the ticket rule that refused it, if one did
    };
    struct Flags {
        bool multi = false;
        bool staff = false;
        bool admin = false;
    };

    static Flags flagsOf(const ScanRules& rules, const QByteArray& qr);
    static Verdict verdictOf(CodeStore::Outcome outcome);
    // Writes the verdict into the reply body.
    static void writeBody(const QByteArray& received, QByteArray& reply, std::uint8_t s, const Verdict& v);

    const ScanRulesSource& rules_;
    CodeStore& codes_;
    RemoteValidator& validator_;
    std::vector<ScanObserver*> observers_;
};
