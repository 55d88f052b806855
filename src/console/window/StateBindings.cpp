/*
 * Ties widgets to the state: each binding copies the present value into its widget, then connects
 * for later changes. Every connection names the receiving widget or state object as its context,
 * so Qt drops it when either end is destroyed. Text is GBK in the state and Unicode in the
 * widgets, and is converted here.
 */
#include "console/window/StateBindings.h"

#include "console/window/GbkText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace bind {

void label(QLabel* label, TextField& field) {
    auto show = [label](const QByteArray& text) {
        label->setText(fromGbk(text));
        label->setAccessibleName(fromGbk(text));
    };
    show(field.text());
    QObject::connect(&field, &TextField::changed, label, show);
}

void edit(QLineEdit* edit, TextField& field) {
    edit->setText(fromGbk(field.text()));
    QObject::connect(&field, &TextField::changed, edit, [edit](const QByteArray& text) {
        // Typing comes back through the field's change signal; setText would then move the cursor
        // to the end, so it is skipped when the box already matches.
        if (toGbk(edit->text()) != text)
            edit->setText(fromGbk(text));
    });
    QObject::connect(edit, &QLineEdit::textEdited, &field, [&field](const QString& text) { field.set(toGbk(text)); });
}

void check(QAbstractButton* box, Switch& sw, std::function<void()> clicked) {
    box->setCheckable(true);
    box->setChecked(sw.on());
    QObject::connect(&sw, &Switch::changed, box, &QAbstractButton::setChecked);
    // Unlike toggled, clicked is not emitted by setChecked, so a change from the state never runs
    // the handler.
    QObject::connect(box, &QAbstractButton::clicked, &sw, [&sw, clicked = std::move(clicked)](bool on) {
        sw.set(on);
        if (clicked)
            clicked();
    });
}

void visibleWhile(QWidget* widget, Switch& sw) {
    widget->setVisible(sw.on());
    QObject::connect(&sw, &Switch::changed, widget, &QWidget::setVisible);
}

void enabledWhile(QWidget* widget, Switch& sw) {
    widget->setEnabled(sw.on());
    QObject::connect(&sw, &Switch::changed, widget, &QWidget::setEnabled);
}

void name(QWidget* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessibleName);
}

}  // namespace bind
