#pragma once

#include "core/admission/ScanHandler.h"

#include <QByteArray>

#include <cstdint>

class AdmissionLists;
class GatewayState;
class RemoteValidator;

// The gateway's own decision on a scan in local mode: card serials against
// the card list, QR codes against the valid and the used lists according to
// the gate's direction, multi-entry, staff and administrator codes, and the
// validation service for what the lists refuse.
class ScanAdmission final : public ScanHandler {
public:
    ScanAdmission(GatewayState& state, AdmissionLists& lists, RemoteValidator& validator);

    void HandleScan(const QByteArray& received, QByteArray reply, int isExit, const QByteArray& addressedSn,
                    std::uint8_t s, QObject* context, Decided decided) override;

private:
    struct Verdict {
        std::uint8_t r;
        QByteArray message;
    };
    struct Flags {
        bool multi = false;
        bool staff = false;
        bool admin = false;
    };

    Flags flagsOf(const QByteArray& qr) const;
    Verdict decideCard(const QByteArray& card);
    Verdict decideEntry(const QByteArray& qr, const Flags& flags);
    Verdict decideExit(const QByteArray& qr, const Flags& flags);
    // Writes the verdict into the reply body.
    static void writeBody(const QByteArray& received, QByteArray& reply, std::uint8_t s, const Verdict& v);

    GatewayState& state_;
    AdmissionLists& lists_;
    RemoteValidator& validator_;
};
