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

void AdmissionLists::admitEntry(const QByteArray& qr, bool staff, QObject*, Decided decided) {
    decided(entry(qr, staff));
}

void AdmissionLists::leaveExit(const QByteArray& qr, bool multi, QObject*, Decided decided) {
    decided(exit(qr, multi));
}

void AdmissionLists::admitCard(const QByteArray& serial, QObject*, Decided decided) { decided(card(serial)); }

CodeStore::Outcome AdmissionLists::entry(const QByteArray& qr, bool staff) {
    if (!staff && mmoQRCodeIN.contains(qr))
        return Outcome::Used;
    const qsizetype at = mmoQRCodeAllow.find(qr);
    if (at < 0)
        return Outcome::Invalid;
    // The daily log line goes first: a crash between the two then leaves the
    // code both valid and used (refused as used after a restart) instead of
    // in neither list, where its holder could no longer enter at all.
    AppendUsedCode(qr);
    if (!staff)
        mmoQRCodeAllow.remove(at);
    SaveAllowedList();
    if (!mmoQRCodeIN.contains(qr))
        mmoQRCodeIN.add(qr);
    return Outcome::Admitted;
}

CodeStore::Outcome AdmissionLists::exit(const QByteArray& qr, bool multi) {
    const qsizetype at = mmoQRCodeIN.find(qr);
    if (at < 0)
        return Outcome::NoEntry;
    // The file catches up at the next save.
    if (multi) {
        mmoQRCodeIN.remove(at);
        mmoQRCodeAllow.add(qr);
    }
    return Outcome::Left;
}

CodeStore::Outcome AdmissionLists::card(const QByteArray& serial) {
    if (!mmoQRCard.contains(serial))
        return Outcome::Invalid;
    AppendUsedCode(serial);
    return Outcome::Admitted;
}

void AdmissionLists::btnLoadFileClick() {
    finishSaves();
    const std::pair<CodeList*, QString> files[] = {
        {&mmoQRCodeAllow, allowedListPath()},
        {&mmoQRCard, cardListPath()},
        {&mmoQRCodeIN, faces_.LogFileName},
    };
    for (const auto& [list, path] : files) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        if (const Result loaded = list->load(path); !loaded) {
            faces_.dialogs.showError("Cannot read the list file \"" + shownPath(path) +
                                     "\": " + gbk::fromQString(loaded.reason));
            return;
        }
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
