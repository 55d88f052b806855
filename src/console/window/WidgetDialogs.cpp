#include "console/window/WidgetDialogs.h"

#include "core/text/Gbk.h"

#include <QInputDialog>
#include <QMessageBox>

namespace {
QString fromGbk(const QByteArray& text) { return QString::fromUtf8(gbk::toUtf8(text)); }
}  // namespace

void WidgetDialogs::showError(const QByteArray& text) {
    QMessageBox::critical(parent_, QStringLiteral("QelmTcpGate"), fromGbk(text));
}

bool WidgetDialogs::askYesNo(const QByteArray& question, bool defaultAnswer) {
    const auto answer = QMessageBox::question(parent_, QStringLiteral("QelmTcpGate"), fromGbk(question),
                                              QMessageBox::Yes | QMessageBox::No,
                                              defaultAnswer ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

std::optional<QByteArray> WidgetDialogs::inputText(const QByteArray& caption, const QByteArray& prompt,
                                                   const QByteArray& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, fromGbk(caption), fromGbk(prompt), QLineEdit::Normal,
                                               fromGbk(initial), &ok);
    if (!ok)
        return std::nullopt;
    return gbk::fromUtf8(text.toUtf8());
}
