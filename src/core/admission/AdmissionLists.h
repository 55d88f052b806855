#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/CodeStore.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/ListWriter.h"
#include "core/state/Context.h"
#include "core/state/PaneSink.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

// The code lists kept in files in the site directory: "gate_qrcode.txt"
// (valid QR codes, rewritten after admissions), "gate_card.txt" (valid card
// serials, read only) and the daily log (codes used today, appended to).
// Decisions are made in memory and answered at once.
class AdmissionLists : public QObject, public CodeStore {
    Q_OBJECT
public:
    struct Faces {
        const QString& baseDir;      // where the list files are
        const QString& LogFileName;  // today's log, fixed at start-up
        PaneSink& to;                // mmDebugTo: failing and recovering files
        OperatorDialogs& dialogs;    // a list file that cannot be read
    };

    explicit AdmissionLists(Faces faces, QObject* parent = nullptr);

    CodeList mmoQRCodeAllow{listheadings::kValidCaption};
    CodeList mmoQRCard{listheadings::kCardCaption};
    CodeList mmoQRCodeIN{listheadings::kUsedCaption};

    void admitEntry(const QByteArray& qr, bool staff, QObject* context, Decided decided) override;
    void leaveExit(const QByteArray& qr, bool multi, QObject* context, Decided decided) override;
    void admitCard(const QByteArray& card, QObject* context, Decided decided) override;
    bool contains(List list, QByteArrayView code) const override { return display(list).contains(code); }
    const CodeList& display(List list) const override;
    void reload() override { btnLoadFileClick(); }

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

    QString allowedListPath() const;
    QString cardListPath() const;

private:
    Outcome entry(const QByteArray& qr, bool staff);
    Outcome exit(const QByteArray& qr, bool multi);
    Outcome card(const QByteArray& card);

    Faces faces_;
    ListWriter writer_;
    bool logFailing_ = false;
};
