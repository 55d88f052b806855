#include "core/admission/AdmissionLists.h"

#include "core/admission/DailyLog.h"
#include "core/state/GatewayState.h"
#include "core/state/ProtectedFile.h"
#include "core/text/Gbk.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace {

QByteArray gbkText(const QString& text) { return gbk::fromUtf8(text.toUtf8()); }

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

AdmissionLists::AdmissionLists(GatewayState& state) : state_(state) {}

QString AdmissionLists::allowedListPath() const {
    return state_.context.baseDir + QStringLiteral("/gate_qrcode.txt");
}

QString AdmissionLists::cardListPath() const {
    return state_.context.baseDir + QStringLiteral("/gate_card.txt");
}

void AdmissionLists::btnLoadFileClick() {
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

void AdmissionLists::SaveAllowedList() {
    // A new file beside the old one, synced and then renamed over it: a crash
    // or a full disk mid-write must not cost the valid tickets.
    const QString path = allowedListPath();
    if (!mayReplaceFile(path))
        return;
    // Unbuffered: a short write must show in the write's count, since the
    // commit does not notice one that happens while it flushes a buffer.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    // Without commit() the temporary file is discarded.
    if (mmoQRCodeAllow.write(file))
        file.commit();
}

bool AdmissionLists::AppendUsedCode(QByteArrayView code) {
    return dailylog::append(state_.LogFileName, code);
}

void AdmissionLists::edtMulitCodeExit() {
    const QByteArray& text = state_.edtMulitCode.text();
    const auto first = std::find_if_not(text.begin(), text.end(), isBlankOrControl);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlankOrControl).base();
    state_.MulitCode = first < last ? QByteArray(first, last - first) : QByteArray();
}
