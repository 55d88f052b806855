/*
 * Drives an update as a chain of steps on the loop thread, each begun by the event that ends the
 * one before. check() has a worker fetch the description and its signature, descriptionArrived()
 * judges them and asks the operator, download() has the worker fetch the files, and
 * downloadsEnded() places them. phase_ leaves Idle in check() and returns to it in finish(),
 * through which each later ending passes. The worker gets copies of its input and reaches the
 * members by way of post(), so they need no lock.
 */
#include "update/Updater.h"

#include "core/text/Gbk.h"
#include "update/MinisignVerify.h"
#include "update/UpdateNames.h"
#include "update/UpdatePlacement.h"
#include "update/VersionNumber.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <utility>

#include <unistd.h>

namespace {

constexpr char kDescriptionPath[] = "/riraviz_gate/upgrade.inf";
constexpr char kSignatureSuffix[] = ".minisig";
// Both bodies are held in memory before their signature has been checked, so their sizes are
// capped at 1 MiB and 64 KiB.
constexpr qint64 kMaxDescriptionBytes = 1 << 20;
constexpr qint64 kMaxSignatureBytes = 1 << 16;

// Operator texts are GBK; names in the description are UTF-8 like all JSON.
QByteArray shown(const QString& name) { return gbk::fromQString(name); }

QByteArray quoted(const QString& name) { return '"' + shown(name) + '"'; }

// An empty file counts as complete, which also avoids a division by zero. Fractions are cut off,
// so 999 of 1000 gives 99 and 100 appears only when everything has arrived.
int percent(qint64 part, qint64 whole) { return whole <= 0 ? 100 : static_cast<int>(part * 100 / whole); }

}  // namespace

Updater::Updater(const UpdateSettings& settings, CloseMode& closeMode, OperatorDialogs& dialogs,
                 std::function<void()> closeRequest, Setup setup, QObject* parent)
    : QObject(parent),
      settings_(settings),
      closeMode_(closeMode),
      dialogs_(dialogs),
      closeRequest_(std::move(closeRequest)),
      setup_(std::move(setup)) {
    update::initialiseTransfers();
    autoCheck_.setSingleShot(true);
    connect(&autoCheck_, &QTimer::timeout, this, [this] {
        // The settings are read when the timer fires, so a change made during the delay still
        // counts. A missing server is passed over silently here, whereas check() would show an
        // error for it.
        if (settings_.AutoCheck == 1 && !settings_.Server.isEmpty())
            check();
    });
}

// Stops the worker while the members still exist, since its jobs call post() on this object.
Updater::~Updater() { worker_.stop(); }

void Updater::start() { autoCheck_.start(setup_.autoCheckDelayMs); }

QByteArray Updater::descriptionUrl() const {
    if (settings_.Server.isEmpty())
        return {};
    // The server text is pasted in front of the path, and the parsed result shows whether it was
    // more than a host: "host:8080" passes, "host/x" changes the path, "user@host" yields user
    // info, and "host?x" pushes the path into the query.
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(settings_.Server) + kDescriptionPath,
                   QUrl::StrictMode);
    // Only a host with an optional port: anything else would change where the
    // description is fetched from.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != kDescriptionPath ||
        url.hasQuery() || url.hasFragment())
        return {};
    return url.toEncoded();
}

// Unlike the automatic check, a click gets an answer when a check is already running or no server
// is set.
void Updater::btnUpgradeClick() {
    if (busy()) {
        status("An update check is already running");
        return;
    }
    if (settings_.Server.isEmpty()) {
        dialogs_.showError("No update server is configured (settings file, section Update, key Server)");
        return;
    }
    check();
}

void Updater::check() {
    // The timer can fire while a check begun by the button is running; it then gives way without a
    // word.
    if (busy())
        return;
    const QByteArray url = descriptionUrl();
    if (url.isEmpty()) {
        dialogs_.showError("The update server \"" + settings_.Server + "\" is not a host name or host:port");
        return;
    }
    // An installed package keeps its program where the running user cannot
    // write: the package manager updates it, and nothing is fetched here.
    const QByteArray programDir = QFile::encodeName(QFileInfo(setup_.programFile).absolutePath());
    if (::access(programDir.constData(), W_OK) != 0) {
        status("Updates come with the package: this user cannot write the program's directory " + programDir +
               ", so nothing is downloaded");
        // Listeners get the finished signal here although no phase was entered; the two returns
        // above send none.
        finish(false);
        return;
    }
    // Set before the worker starts, so that a second click is turned away from this moment on.
    phase_ = Phase::Checking;
    status("Checking for updates at " + url);
    worker_.start([this, url](const std::atomic<bool>& cancel) {
        const update::Fetched description = update::fetch(url, kMaxDescriptionBytes, update::kDescriptionDeadline, cancel);
        // Without a description there is nothing to sign, so the second request is skipped;
        // accept() reports the description's error before it looks at this empty result.
        const update::Fetched signature = description.ok
                                              ? update::fetch(url + kSignatureSuffix, kMaxSignatureBytes,
                                                             update::kDescriptionDeadline, cancel)
                                              : update::Fetched{};
        post([this, description, signature] { descriptionArrived(description, signature); });
    });
}

void Updater::descriptionArrived(const update::Fetched& description, const update::Fetched& signature) {
    // accept() has already told the operator and ended the check when it returns nothing.
    std::optional<std::vector<Planned>> planned = accept(description, signature);
    if (!planned)
        return;
    const QByteArray question =
        "Update the gateway from version " + setup_.runningVersion + " to version " + offeredVersion_ + "?";
    // phase_ is still Checking while the question is open, so busy() holds and no second check can
    // begin.
    if (!dialogs_.askYesNo(question, true)) {
        status("Update to version " + offeredVersion_ + " declined");
        finish(false);
        return;
    }
    planned_ = std::move(*planned);
    download();
}

// The order of the tests matters: the body is not parsed until its signature has verified, and no
// name becomes a path until the names have been accepted. Each refusal goes through fail(), so the
// caller must not report it again.
std::optional<std::vector<Updater::Planned>> Updater::accept(const update::Fetched& description,
                                                    const update::Fetched& signature) {
    const QByteArray url = descriptionUrl();
    if (!description.ok) {
        fail("Update check failed: cannot get the update description from " + url + ": " + description.error);
        return std::nullopt;
    }
    // Tested ahead of the signature's own result, so that a program without a key names that as
    // the reason, even if the server has no signature either.
    if (setup_.publicKey.isEmpty()) {
        fail("Update rejected: the update description is unsigned (this program carries no update key)");
        return std::nullopt;
    }
    if (!signature.ok) {
        fail("Update rejected: the update description is unsigned (no signature at " + url + kSignatureSuffix +
             ": " + signature.error + ")");
        return std::nullopt;
    }
    // The signature covers the exact bytes received, so the body goes in unchanged.
    if (!minisign::verify(description.body.toStdString(), signature.body.toStdString(),
                          setup_.publicKey.toStdString())) {
        fail("Update rejected: the signature of the update description does not verify");
        return std::nullopt;
    }
    const std::optional<UpdateDescription> parsed = parseUpdateDescription(description.body.toStdString());
    if (!parsed) {
        fail("Update rejected: the update description cannot be read");
        return std::nullopt;
    }
    // Kept before the comparison because the refusal below quotes it; the question and later
    // status lines use it too.
    offeredVersion_ = QByteArray::fromStdString(parsed->version);
    // An older description still carries a valid signature, so the signature alone would not
    // prevent a step back to an earlier version.
    if (!VersionNumber::isNewer(parsed->version, setup_.runningVersion.toStdString())) {
        fail("No update available: the server offers version " + offeredVersion_ + ", this is version " +
             setup_.runningVersion);
        return std::nullopt;
    }

    const QFileInfo program(setup_.programFile);
    QStringList names;
    for (const UpdateFileEntry& entry : parsed->files) {
        const QString name = QString::fromStdString(entry.name);
        if (!isPlainFileName(entry.name)) {
            fail("Update rejected: the update description names a file outside the program's directory: " +
                 quoted(name));
            return std::nullopt;
        }
        names << name;
    }
    // Takes the complete list, after each name has passed on its own, so that the names can be
    // judged together and against the program file.
    if (const QByteArray refusal = update::namesRefusal(program.absolutePath(), program.fileName(), names);
        !refusal.isEmpty()) {
        fail("Update rejected: " + refusal);
        return std::nullopt;
    }
    std::vector<Planned> planned;
    for (const UpdateFileEntry& entry : parsed->files) {
        const QString name = QString::fromStdString(entry.name);
        // An entry may give a relative address: "pkg/a.bin" resolves to /riraviz_gate/pkg/a.bin on
        // the update server and "/a.bin" to its root, while a full address stays as it is and may
        // lead to another host.
        const QUrl source = QUrl(QString::fromLatin1(url)).resolved(QUrl(QString::fromStdString(entry.url)));
        if (!source.isValid() || (source.scheme() != "http" && source.scheme() != "https")) {
            fail("Update rejected: the update description gives no web address for " + quoted(name));
            return std::nullopt;
        }
        // The deadline is left out on purpose of the member order: its default initialiser runs
        // after size is set and derives the time from it.
        planned.push_back(Planned{name, update::FileJob{source.toEncoded(),
                                                        update::tempPathFor(program.absolutePath(), name),
                                                        static_cast<qint64>(entry.size),
                                                        QByteArray::fromStdString(entry.sha256)}});
    }
    return planned;
}

void Updater::download() {
    phase_ = Phase::Downloading;
    // The worker gets its own copy of the jobs, because planned_ belongs to the loop thread.
    std::vector<update::FileJob> jobs;
    for (const Planned& file : planned_)
        jobs.push_back(file.job);
    status("Downloading version " + offeredVersion_ + ": " + shown(planned_.front().name) + " (1 of " +
           QByteArray::number(static_cast<qsizetype>(planned_.size())) + ")");
    emit progressChanged(0, 0);
    worker_.start([this, jobs](const std::atomic<bool>& cancel) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const int index = static_cast<int>(i);
            // The callback runs on the worker's thread, so it posts the byte count instead of
            // touching the members.
            const update::Streamed outcome = update::download(
                jobs[i], cancel, [this, index](qint64 bytes) { post([=, this] { progressArrived(index, bytes); }); });
            // The flag is tested after a success too, as it may be set between two files. The
            // cleanup then covers the files already verified and the current one; removing one
            // that download() has deleted does no harm.
            if (!outcome.ok || cancel) {
                // Nothing of a failed update stays behind.
                for (std::size_t done = 0; done <= i; ++done)
                    QFile::remove(jobs[done].tempPath);
                post([=, this] { downloadsEnded(index, outcome.error); });
                return;
            }
            post([=, this] { fileArrived(index); });
        }
        // An index of -1 means that no file failed. Posted calls run in the order they were
        // posted, so the reports of each file are handled before this one.
        post([this] { downloadsEnded(-1, {}); });
    });
}

void Updater::progressArrived(int index, qint64 bytes) {
    // The report was posted earlier, so its index is checked against the phase and the list as
    // they are now.
    if (phase_ != Phase::Downloading || index < 0 || static_cast<std::size_t>(index) >= planned_.size())
        return;
    // Overall progress is weighted by size: with files of 100 and 300 bytes and 150 bytes of the
    // second received, the file stands at 50 and the whole at 250 of 400, which gives 62.
    qint64 before = 0;
    qint64 total = 0;
    for (std::size_t i = 0; i < planned_.size(); ++i) {
        total += planned_[i].job.size;
        if (static_cast<int>(i) < index)
            before += planned_[i].job.size;
    }
    emit progressChanged(percent(bytes, planned_[static_cast<std::size_t>(index)].job.size),
                         percent(before + bytes, total));
}

void Updater::fileArrived(int index) {
    const auto count = static_cast<int>(planned_.size());
    status(shown(planned_[static_cast<std::size_t>(index)].name) + " downloaded and verified (" +
           QByteArray::number(index + 1) + " of " + QByteArray::number(count) + ")");
    // The worker moves on by itself, so this merely announces the next file; after the last one
    // there is none to name.
    if (index + 1 < count)
        status("Downloading version " + offeredVersion_ + ": " +
               shown(planned_[static_cast<std::size_t>(index) + 1].name) + " (" + QByteArray::number(index + 2) +
               " of " + QByteArray::number(count) + ")");
}

void Updater::downloadsEnded(int failedIndex, const QByteArray& error) {
    if (failedIndex >= 0) {
        const Planned& file = planned_[static_cast<std::size_t>(failedIndex)];
        // Placement starts only after the whole list has arrived, so one failed file leaves the
        // installed ones untouched.
        fail("Update abandoned: " + quoted(file.name) + " from " + file.job.url + ": " + error +
             "; nothing was placed");
        return;
    }
    phase_ = Phase::Placing;
    status("Placing the files of version " + offeredVersion_);
    QStringList names;
    for (const Planned& file : planned_)
        names << file.name;
    // Runs on the loop thread and holds up its events until the files are in place or moved back.
    const update::PlacementOutcome placed = update::placeFiles(setup_.programFile, names);
    if (!placed.ok) {
        fail("Update failed: " + placed.error + "; the old files are back in place");
        return;
    }
    endUpgrade();
}

void Updater::endUpgrade() {
    status("Version " + offeredVersion_ + " is in place; it runs from the next start");
    // The close request of a finished update asks whether to exit.
    closeMode_ = CloseMode::ConfirmExit;
    closeRequest_();
    const bool exit = dialogs_.askYesNo("Are you sure to exit?", false);
    if (!exit) {
        // The mode is shared with the rest of the program, so a refusal must take ConfirmExit
        // back; after a yes it stays.
        closeMode_ = CloseMode::Minimise;
        status("This program keeps running version " + setup_.runningVersion + " until it is restarted");
    }
    // Comes before the closing signals, so listeners learn of the placed update, and busy() is
    // false, before the program exits or is minimised.
    finish(true);
    if (exit)
        emit exitConfirmed();
    else
        emit minimiseRequested();
}

void Updater::fail(const QByteArray& text) {
    dialogs_.showError(text);
    finish(false);
}

void Updater::finish(bool placed) {
    // The state is cleared before the signal goes out, so a slot that runs directly from it can
    // start a new check.
    phase_ = Phase::Idle;
    planned_.clear();
    emit finished(placed);
}

void Updater::status(const QByteArray& text) { emit statusChanged(text); }

// Queued even when called on the loop thread, so f does not run inside its caller.
void Updater::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }
