/*
 * Shows GBK text in modal boxes and returns typed text as GBK. Each call holds its caller in a
 * nested event loop until the operator answers, while timers and signals go on being handled.
 */
#include "console/window/WidgetDialogs.h"

#include "console/window/GbkText.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {
constexpr int kInputLimit = 255;
}

void WidgetDialogs::showError(const QByteArray& text) {
    QMessageBox::critical(parent_, QStringLiteral("QelmTcpGate"), fromGbk(text));
}

bool WidgetDialogs::askYesNo(const QByteArray& question, bool defaultAnswer) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), fromGbk(question),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(defaultAnswer ? QMessageBox::Yes : QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Closing the box counts as no, even when Yes is the default button.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QByteArray> WidgetDialogs::inputText(const QByteArray& caption, const QByteArray& prompt,
                                                   const QByteArray& initial) {
    QInputDialog box(parent_);
    box.setWindowTitle(fromGbk(caption));
    box.setLabelText(fromGbk(prompt));
    box.setTextValue(fromGbk(initial));
    // The limit counts UTF-16 units, not GBK bytes: 255 Chinese characters can come back as 510
    // bytes.
    if (auto* edit = box.findChild<QLineEdit*>())
        edit->setMaxLength(kInputLimit);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return toGbk(box.textValue());
}
