#include "console/TerminalDialogs.h"

#include "console/TerminalText.h"

#include <cstdio>

namespace {
void toStderr(const QByteArray& gbkText) {
    const QByteArray line = terminalSafe(gbkText) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}
}  // namespace

void TerminalDialogs::showError(const QByteArray& text) { toStderr(text); }

bool TerminalDialogs::askYesNo(const QByteArray& question, bool defaultAnswer) {
    toStderr(question + (defaultAnswer ? " -> yes" : " -> no"));
    return defaultAnswer;
}

std::optional<QByteArray> TerminalDialogs::inputText(const QByteArray&, const QByteArray&, const QByteArray&) {
    return std::nullopt;
}
