#pragma once

#include "core/state/Switch.h"
#include "core/state/TextField.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// Widgets that show a piece of the state and follow its changes. Operator input
// goes back to the state through the given handler, never straight into a rule.
namespace bind {

// A label that shows the text; its accessible name is the text too.
void label(QLabel* label, TextField& field);

// An edit box whose text is the field's, both ways.
void edit(QLineEdit* edit, TextField& field);

// A check box that shows the switch; a click sets the switch and then runs `clicked`.
void check(QAbstractButton* box, Switch& sw, std::function<void()> clicked = {});

// Shown exactly while the switch is on.
void visibleWhile(QWidget* widget, Switch& sw);

// Enabled exactly while the switch is on.
void enabledWhile(QWidget* widget, Switch& sw);

// Sets the form name and the accessible name of a control.
void name(QWidget* widget, const char* objectName, const QString& accessibleName);

}  // namespace bind
