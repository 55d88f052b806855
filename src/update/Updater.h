#pragma once

#include "core/state/CloseMode.h"
#include "core/state/Context.h"
#include "core/state/UpdateSettings.h"
#include "update/BackgroundJob.h"
#include "update/UpdateDescription.h"
#include "update/UpdateTransfer.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// The gateway's self-update: fetches the signed update description from the
// update server, asks the operator, downloads and checks the listed files in
// the background, places them beside the program file and then asks whether to
// exit. At most one check runs at a time; every failure is told to the operator
// in one message. Runs on the loop thread; only the transfers run on a thread
// of their own, and they hand back their results as posted events.
class Updater : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString programFile;        // full path of the running program file
        QByteArray runningVersion;  // the program's own version
        QByteArray publicKey;       // minisign public key line; empty: no description counts as signed
        int autoCheckDelayMs = 3000;
    };

    Updater(const UpdateSettings& settings, CloseMode& closeMode, OperatorDialogs& dialogs,
            std::function<void()> closeRequest, Setup setup, QObject* parent = nullptr);
    ~Updater() override;

    // Arms the one automatic check, due autoCheckDelayMs from now. It runs only
    // when AutoCheck is 1 and a server is set.
    void start();

    // True while a check, a download or a placement runs.
    bool busy() const { return phase_ != Phase::Idle; }

    // The description's address on the configured server; empty when no
    // usable server is set.
    QByteArray descriptionUrl() const;

public slots:
    // The Upgrade button: starts a check at once, unless one is running.
    void btnUpgradeClick();

signals:
    // A line for the operator about what the update is doing; failures go to
    // the operator's dialogs instead.
    void statusChanged(const QByteArray& text);
    // Download progress of the current file and of the whole update, 0-100.
    void progressChanged(int filePercent, int overallPercent);
    // A check has ended; `placed` when an update was put in place.
    void finished(bool placed);
    // The operator confirmed the exit after an update: the program ends.
    void exitConfirmed();
    // The operator declined the exit after an update: the program is minimised.
    void minimiseRequested();

private:
    enum class Phase { Idle, Checking, Downloading, Placing };

    // A file of the accepted description, ready to fetch.
    struct Planned {
        QString name;
        update::FileJob job;
    };

    void check();
    void descriptionArrived(const update::Fetched& description, const update::Fetched& signature);
    std::optional<std::vector<Planned>> accept(const update::Fetched& description,
                                               const update::Fetched& signature);
    void download();
    void progressArrived(int index, qint64 bytes);
    void fileArrived(int index);
    void downloadsEnded(int failedIndex, const QByteArray& error);
    void endUpgrade();
    void fail(const QByteArray& text);
    void finish(bool placed);
    void status(const QByteArray& text);

    // Runs `f` on the loop thread, unless this object is gone by then.
    void post(std::function<void()> f);

    const UpdateSettings& settings_;
    CloseMode& closeMode_;
    OperatorDialogs& dialogs_;
    std::function<void()> closeRequest_;
    Setup setup_;
    QTimer autoCheck_;
    Phase phase_ = Phase::Idle;
    QByteArray offeredVersion_;
    std::vector<Planned> planned_;
    // Last, so that its thread has stopped before anything else goes.
    BackgroundJob worker_;
};
