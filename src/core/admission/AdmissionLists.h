#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/ListWriter.h"

#include <QByteArrayView>
#include <QString>

class GatewayState;

// The three code lists of local admission and their files beside the
// executable: "gate_qrcode.txt" (valid QR codes, rewritten after admissions),
// "gate_card.txt" (valid card serials, read only) and the daily log (codes
// used today, appended to).
class AdmissionLists {
public:
    explicit AdmissionLists(GatewayState& state);

    CodeList mmoQRCodeAllow{"Valid QRCode List"};
    CodeList mmoQRCard{"Valid Card List"};
    CodeList mmoQRCodeIN{"QRCode Log"};

    // Loads the three lists from their files, in that order, once the pending
    // save is done. A missing file leaves its list as it is; a file that cannot
    // be read stops the load with an error to the operator.
    void btnLoadFileClick();

    // Replaces "gate_qrcode.txt" with the valid QR list, in the background:
    // the list in memory is the truth and the file follows within one write.
    // On failure the old file stays whole; mmDebugTo gets a line with the
    // reason when saves start failing, and another once one succeeds again.
    void SaveAllowedList();

    // Returns once "gate_qrcode.txt" holds the valid QR list as it is now (or
    // its write failed): before the file is read or the run ends.
    void finishSaves() { writer_.finish(); }
    int savesWritten() const { return writer_.writesDone(); }

    // Appends one admitted code or card serial to the daily log. When the log
    // starts failing, mmDebugTo gets a line with the reason, and another once
    // it is written again; the admission itself stands either way.
    bool AppendUsedCode(QByteArrayView code);

    // The multi-code box lost the focus: MulitCode := its text without leading
    // and trailing bytes 0x20 and below.
    void edtMulitCodeExit();

    QString allowedListPath() const;
    QString cardListPath() const;

private:
    GatewayState& state_;
    ListWriter writer_;
    bool logFailing_ = false;
};
