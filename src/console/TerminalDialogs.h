#pragma once

#include "core/state/Context.h"

// The operator dialogs of headless mode: messages go to standard error as one
// line, questions take their default answer, inputs are cancelled.
class TerminalDialogs final : public OperatorDialogs {
public:
    void showError(const QByteArray& text) override;
    bool askYesNo(const QByteArray& question, bool defaultAnswer) override;
    std::optional<QByteArray> inputText(const QByteArray& caption, const QByteArray& prompt,
                                        const QByteArray& initial) override;
};
