/*
 * Answers the program's dialogs without reading any input: a question is printed together with the
 * answer it was given, so the log shows what was decided.
 */
#include "console/TerminalDialogs.h"

#include "console/TerminalText.h"

#include <cstdio>

namespace {
void toStderr(const QByteArray& gbkText) { writeTerminalLine(stderr, gbkText); }
}  // namespace

void TerminalDialogs::showError(const QByteArray& text) { toStderr(text); }

bool TerminalDialogs::askYesNo(const QByteArray& question, bool defaultAnswer) {
    toStderr(question + (defaultAnswer ? " -> yes" : " -> no"));
    return defaultAnswer;
}

// The empty result is the cancelled case, which is distinct from an empty text.
std::optional<QByteArray> TerminalDialogs::inputText(const QByteArray&, const QByteArray&, const QByteArray&) {
    return std::nullopt;
}
