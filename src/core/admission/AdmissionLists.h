#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/CodeStore.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/ListRules.h"
#include "core/admission/ListWriter.h"
#include "core/state/Context.h"
#include "core/state/PaneSink.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

    CodeList mmoQRCodeAllow{listheadings::kValidCaption};
    CodeList mmoQRCard{listheadings::kCardCaption};
    CodeList mmoQRCodeIN{listheadings::kUsedCaption};

    void admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) override;
    void leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) override;
    void admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) override;
    bool contains(List list, QByteArrayView code) const override { return display(list).contains(code); }
    const CodeList& display(List list) const override;
    void reload() override { btnLoadFileClick(); }

    explicit AdmissionLists(Faces faces, QObject* parent = nullptr);
    ~AdmissionLists() override;

    // Loads the three lists from their files, in that order, once the pending
    // save is done. A missing file leaves its list as it is; a file that cannot
    // be read stops the load with an error to the operator. The files are read
    // and indexed on a thread of their own and the lists taken over on the
    // loop, so gates are served meanwhile; decisions asked for in between wait
    // for the new lists, in order.
    void btnLoadFileClick();

    // Takes over the lists of a load under way now rather than at the next
    // turn of the loop: for the end of the run and for tests.
    void finishLoad();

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

signals:
    // The three lists were read from their files.
    void listsLoaded();
    // A list file (valid codes or cards) was not there, before listsLoaded: its list stays as it was.
    void listFileMissing(const QString& path);

private:
    // A load's outcome: the lists read, in file order, and the failure that stopped it.
    struct Loaded {
        std::vector<std::pair<CodeList*, CodeList::Prepared>> lists;
        QString failedPath;
        QString reason;
        QStringList missing;  // list files not there (a day without a log is no news)
    };

    // Runs `decide` now, or after the load under way; dropped when `context` goes first.
    void whenLoaded(QObject* context, std::function<void()> decide);
    void takeOver(Loaded loaded);

    Outcome entry(const QByteArray& qr, bool staff);
    Outcome exit(const QByteArray& qr, bool multi);
    Outcome card(const QByteArray& card);

    Faces faces_;
    ListRules rules_{mmoQRCodeAllow, mmoQRCard, mmoQRCodeIN};
    ListWriter writer_;
    bool logFailing_ = false;
    std::thread loader_;
    std::optional<Loaded> loaded_;  // handed from the loader to the loop
    std::mutex loadedMutex_;
    bool loading_ = false;
    struct Waiting {
        bool guarded;  // dropped when its context goes
        QPointer<QObject> context;
        std::function<void()> decide;
    };
    std::deque<Waiting> waiting_;
};
