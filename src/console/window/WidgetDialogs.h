#pragma once

#include "core/state/Context.h"

class QWidget;

// The operator dialogs as modal Qt boxes. Texts arrive as GBK.
class WidgetDialogs final : public OperatorDialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void showError(const QByteArray& text) override;
    bool askYesNo(const QByteArray& question, bool defaultAnswer) override;
    std::optional<QByteArray> inputText(const QByteArray& caption, const QByteArray& prompt,
                                        const QByteArray& initial) override;

private:
    QWidget* parent_ = nullptr;
};
