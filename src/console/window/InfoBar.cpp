/*
 * Builds the information bar: labels and switches bound to fields of the gateway state, and
 * buttons that call the code store, the display state or the console controls. The bar keeps no
 * members of its own; after construction the bindings and connections do the work, and Qt's parent
 * ownership frees the widgets. The lambdas capture the state, lists and controls by reference, so
 * these must remain valid while the bar can receive input.
 */
#include "console/window/InfoBar.h"

#include "console/ConsoleControls.h"
#include "console/WindowLayout.h"
#include "console/window/StateBindings.h"
#include "core/admission/CodeStore.h"
#include "core/state/GatewayState.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace {

// A purple label that shows a value and edits it on a double click.
class EditableLabel : public QLabel {
public:
    // The field supplies the shown text and `edit` starts the change. The label does not write the
    // field itself.
    EditableLabel(TextField& field, std::function<void()> edit, QWidget* parent)
        : QLabel(parent), edit_(std::move(edit)) {
        bind::label(this, field);
        setToolTip(QStringLiteral("double click to change"));
        setStyleSheet(QStringLiteral("color: purple;"));
    }

protected:
    // Calls edit_ without a check, and an empty std::function would throw, so the constructor must
    // be given a real callback.
    void mouseDoubleClickEvent(QMouseEvent*) override { edit_(); }

private:
    std::function<void()> edit_;
};

// The accessible name is a separate argument because captions such as "..." or "<-->" tell a
// screen reader nothing.
QPushButton* flatButton(const QString& text, const char* name, const QString& accessible, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    bind::name(button, name, accessible);
    button->setFlat(true);
    button->setFixedWidth(44);
    return button;
}

}  // namespace

InfoBar::InfoBar(GatewayState& state, CodeStore& lists, ConsoleControls& controls, QWidget* parent)
    : QWidget(parent) {
    bind::name(this, "Panel3", QStringLiteral("Gate information"));
    setFixedHeight(layout::kInfoBarHeight);

    auto* gateNo = new EditableLabel(state.GateNo, [&controls] { controls.labGateNoDblClick(); }, this);
    gateNo->setObjectName(QStringLiteral("labGateNo"));
    auto* gateName = new EditableLabel(state.GateName, [&controls] { controls.labGateNameDblClick(); }, this);
    gateName->setObjectName(QStringLiteral("labGateName"));
    auto* useApi = new QCheckBox(QStringLiteral("UseAPI"), this);
    bind::name(useApi, "chkUseAPI", useApi->text());
    useApi->setStyleSheet(QStringLiteral("color: purple;"));
    bind::check(useApi, state.chkUseAPI);
    auto* pathApi = new EditableLabel(state.PathAPI, [&controls] { controls.labPathAPIDblClick(); }, this);
    pathApi->setObjectName(QStringLiteral("labPathAPI"));
    // The path label follows the UseAPI switch, so it is seen only while that switch is on.
    bind::visibleWhile(pathApi, state.chkUseAPI);

    auto* from = new QLabel(this);
    from->setObjectName(QStringLiteral("LabelFrom"));
    bind::label(from, state.LabelFrom);
    auto* to = new QLabel(this);
    to->setObjectName(QStringLiteral("LabelTo"));
    bind::label(to, state.LabelTo);

    auto* hex = new QCheckBox(QStringLiteral("Hex"), this);
    bind::name(hex, "chkHex", hex->text());
    bind::check(hex, state.chkHex);
    // Hex and Str are bound to the state but hidden and left out of the grid below, so they take
    // no room in the bar.
    hex->hide();
    auto* str = new QCheckBox(QStringLiteral("Str"), this);
    bind::name(str, "chkStr", str->text());
    bind::check(str, state.chkStr);
    str->hide();

    QPushButton* load = flatButton(QStringLiteral("..."), "btnLoadFile", QStringLiteral("Reload the code lists"), this);
    connect(load, &QPushButton::clicked, this, [&lists] { lists.reload(); });
    QPushButton* display = flatButton(QStringLiteral("<-->"), "btnDisplay", QStringLiteral("Next code list"), this);
    connect(display, &QPushButton::clicked, this, [&state] { state.btnDisplay.btnDisplayClick(); });

    auto* mulitLabel = new QLabel(QStringLiteral("Mulit Enter"), this);
    bind::name(mulitLabel, "Label2", mulitLabel->text());
    auto* mulit = new QLineEdit(this);
    bind::name(mulit, "edtMulitCode", QStringLiteral("Mulit Enter"));
    mulit->setFixedWidth(90);
    bind::edit(mulit, state.edtMulitCode);
    mulitLabel->setBuddy(mulit);
    // editingFinished fires on Return as well as on loss of focus, so the handler runs in both
    // cases, not only when the operator leaves the field.
    connect(mulit, &QLineEdit::editingFinished, this, [&controls] { controls.edtMulitCodeExit(); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    grid->addWidget(gateNo, 0, 0);
    grid->addWidget(gateName, 0, 1);
    grid->addWidget(useApi, 0, 2);
    // Spans columns 3 and 4, giving a long path more width than the short fields beside it.
    grid->addWidget(pathApi, 0, 3, 1, 2);
    grid->addWidget(mulitLabel, 0, 6);
    grid->addWidget(mulit, 0, 7);
    grid->addWidget(from, 1, 0, 1, 2);
    grid->addWidget(to, 1, 2, 1, 3);
    // Aligned right in column 6, with the next button aligned left in column 7, so the two meet as
    // a pair.
    grid->addWidget(load, 1, 6, Qt::AlignRight);
    grid->addWidget(display, 1, 7, Qt::AlignLeft);
    // Column 5 holds no widget and is the only one that stretches. It takes up the spare width and
    // keeps columns 6 and 7 at the right edge when the window widens.
    grid->setColumnStretch(5, 1);
}
