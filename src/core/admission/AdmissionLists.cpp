#include "core/admission/AdmissionLists.h"

#include "core/admission/DailyLog.h"
#include "core/text/Gbk.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

QByteArray shownPath(const QString& path) { return gbk::fromQString(QDir::toNativeSeparators(path)); }

}  // namespace

AdmissionLists::AdmissionLists(Faces faces, QObject* parent)
    : QObject(parent),
      faces_(faces),
      writer_(allowedListPath(), this, [this, path = allowedListPath()](const Result& saved) {
          // The list in memory goes on as the truth; the operator must learn
          // that the file behind it, read at the next start, no longer follows.
          faces_.to.add(saved ? "--List saved again: " + shownPath(path)
                              : "--List not saved: " + shownPath(path) + ": " + gbk::fromQString(saved.reason));
      }) {}

QString AdmissionLists::allowedListPath() const { return faces_.baseDir + QStringLiteral("/gate_qrcode.txt"); }

QString AdmissionLists::cardListPath() const { return faces_.baseDir + QStringLiteral("/gate_card.txt"); }

const CodeList& AdmissionLists::display(List list) const {
    switch (list) {
    case List::Valid:
        return mmoQRCodeAllow;
    case List::Card:
        return mmoQRCard;
    case List::Used:
        break;
    }
    return mmoQRCodeIN;
}

AdmissionLists::~AdmissionLists() {
    if (loader_.joinable())
        loader_.join();
}

void AdmissionLists::admitEntry(const Gate&, const QByteArray& qr, bool staff, QObject* context, Decided decided) {
    whenLoaded(context, [this, qr, staff, decided = std::move(decided)] { decided(entry(qr, staff)); });
}

void AdmissionLists::leaveExit(const Gate&, const QByteArray& qr, bool multi, QObject* context, Decided decided) {
    whenLoaded(context, [this, qr, multi, decided = std::move(decided)] { decided(exit(qr, multi)); });
}

void AdmissionLists::admitCard(const Gate&, const QByteArray& serial, QObject* context, Decided decided) {
    whenLoaded(context, [this, serial, decided = std::move(decided)] { decided(card(serial)); });
}

void AdmissionLists::whenLoaded(QObject* context, std::function<void()> decide) {
    // A decision against the lists being replaced would be lost with them, or
    // let a code that the file still holds enter twice.
    if (loading_)
        waiting_.push_back({context != nullptr, context, std::move(decide)});
    else
        decide();
}

CodeStore::Outcome AdmissionLists::entry(const QByteArray& qr, bool staff) {
    const Outcome outcome = rules_.entry(qr, staff, [&] {
        // The files keep their rule: a daily log that cannot be written is
        // told in the pane, and the gate still opens.
        AppendUsedCode(qr);
        return true;
    });
    if (outcome == Outcome::Admitted)
        SaveAllowedList();
    return outcome;
}

CodeStore::Outcome AdmissionLists::exit(const QByteArray& qr, bool multi) {
    // The valid list's file catches up at the next save.
    return rules_.exit(qr, multi, [] { return true; });
}

CodeStore::Outcome AdmissionLists::card(const QByteArray& serial) {
    return rules_.card(serial, [&] {
        AppendUsedCode(serial);
        return true;
    });
}

void AdmissionLists::btnLoadFileClick() {
    if (loading_)
        return;  // the load under way reads the same files
    finishSaves();
    loading_ = true;
    const std::vector<std::pair<CodeList*, QString>> files = {
        {&mmoQRCodeAllow, allowedListPath()},
        {&mmoQRCard, cardListPath()},
        {&mmoQRCodeIN, faces_.LogFileName},
    };
    if (loader_.joinable())
        loader_.join();
    loader_ = std::thread([this, files] {
        Loaded loaded;
        for (const auto& [list, path] : files) {
            if (path.isEmpty() || !QFileInfo::exists(path)) {
                if (list != &mmoQRCodeIN)
                    loaded.missing << path;
                continue;
            }
            auto prepared = CodeList::prepareFile(path, loaded.reason);
            if (!prepared) {
                loaded.failedPath = path;
                break;
            }
            loaded.lists.emplace_back(list, std::move(*prepared));
        }
        {
            std::lock_guard lock(loadedMutex_);
            loaded_ = std::move(loaded);
        }
        // The destructor joins this thread, so the list outlives the call's posting.
        QMetaObject::invokeMethod(this, [this] { finishLoad(); }, Qt::QueuedConnection);
    });
}

void AdmissionLists::finishLoad() {
    if (!loading_)
        return;
    if (loader_.joinable())
        loader_.join();
    std::optional<Loaded> loaded;
    {
        std::lock_guard lock(loadedMutex_);
        loaded = std::exchange(loaded_, std::nullopt);
    }
    if (loaded)
        takeOver(std::move(*loaded));
}

void AdmissionLists::takeOver(Loaded loaded) {
    loading_ = false;
    for (auto& [list, prepared] : loaded.lists)
        list->adopt(std::move(prepared));
    // The decisions asked for meanwhile, in the order they came, before the
    // operator's box can let new ones overtake them.
    while (!waiting_.empty() && !loading_) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (!next.guarded || next.context)
            next.decide();
    }
    if (!loaded.failedPath.isEmpty())
        faces_.dialogs.showError("Cannot read the list file \"" + shownPath(loaded.failedPath) +
                                 "\": " + gbk::fromQString(loaded.reason));
    else {
        for (const QString& path : std::as_const(loaded.missing))
            emit listFileMissing(path);
        emit listsLoaded();
    }
}

void AdmissionLists::SaveAllowedList() { writer_.save(mmoQRCodeAllow.snapshot(), faces_.LogFileName); }

bool AdmissionLists::AppendUsedCode(QByteArrayView code) {
    const Result written = dailylog::append(faces_.LogFileName, code);
    // One line when the log starts failing and one when it recovers, not one per admission.
    if (written.ok == logFailing_) {
        logFailing_ = !written;
        const QByteArray path = shownPath(faces_.LogFileName);
        faces_.to.add(written ? "--Daily log written again: " + path
                              : "--Daily log not written: " + path + ": " + gbk::fromQString(written.reason));
    }
    return written.ok;
}
