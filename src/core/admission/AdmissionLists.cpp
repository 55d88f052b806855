#include "core/admission/AdmissionLists.h"

#include "core/admission/DailyLog.h"
#include "core/state/GatewayState.h"
#include "core/state/ProtectedFile.h"
#include "core/text/Gbk.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

QByteArray gbkText(const QString& text) { return gbk::fromUtf8(text.toUtf8()); }

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

AdmissionLists::AdmissionLists(GatewayState& state)
    : state_(state),
      writer_(allowedListPath(), &state, [&state, path = allowedListPath()](bool written, const QString& error) {
          // The list in memory goes on as the truth; the operator must learn
          // that the file behind it, read at the next start, no longer follows.
          const QByteArray shown = gbkText(QDir::toNativeSeparators(path));
          state.mmDebugTo.add(written ? "--List saved again: " + shown
                                      : "--List not saved: " + shown + ": " + gbkText(error));
      }) {}

QString AdmissionLists::allowedListPath() const {
    return state_.context.baseDir + QStringLiteral("/gate_qrcode.txt");
}

QString AdmissionLists::cardListPath() const {
    return state_.context.baseDir + QStringLiteral("/gate_card.txt");
}

void AdmissionLists::btnLoadFileClick() {
    finishSaves();
    const std::pair<CodeList*, QString> files[] = {
        {&mmoQRCodeAllow, allowedListPath()},
        {&mmoQRCard, cardListPath()},
        {&mmoQRCodeIN, state_.LogFileName},
    };
    for (const auto& [list, path] : files) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        QString reason;
        if (!list->load(path, reason)) {
            state_.context.dialogs.showError("Cannot read the list file \"" + gbkText(QDir::toNativeSeparators(path)) +
                                             "\": " + gbkText(reason));
            return;
        }
    }
}

void AdmissionLists::SaveAllowedList() { writer_.save(mmoQRCodeAllow.snapshot()); }

bool AdmissionLists::AppendUsedCode(QByteArrayView code) {
    QString error;
    const bool written = dailylog::append(state_.LogFileName, code, &error);
    // One line when the log starts failing and one when it recovers, not one per admission.
    if (written == logFailing_) {
        logFailing_ = !written;
        const QByteArray path = gbkText(QDir::toNativeSeparators(state_.LogFileName));
        state_.mmDebugTo.add(written ? "--Daily log written again: " + path
                                     : "--Daily log not written: " + path + ": " + gbkText(error));
    }
    return written;
}

void AdmissionLists::edtMulitCodeExit() {
    const QByteArray& text = state_.edtMulitCode.text();
    const auto first = std::find_if_not(text.begin(), text.end(), isBlankOrControl);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlankOrControl).base();
    state_.MulitCode = first < last ? QByteArray(first, last - first) : QByteArray();
}
