#pragma once

#include "core/state/CloseMode.h"
#include "core/state/Context.h"

#include <functional>

// Every request to close the console: the settings are written, then the
// program is minimised, or, when an exit was asked for, the operator confirms.
class CloseRequests {
public:
    enum class Outcome { Minimise, Exit };

    CloseRequests(CloseMode& mode, OperatorDialogs& dialogs, std::function<void()> saveSettings)
        : mode_(mode), dialogs_(dialogs), saveSettings_(std::move(saveSettings)) {}

    // The close box, the keyboard close command, the "x" button, or an update's end.
    Outcome FormClose();

    // The notification menu's "Close": asks whether to exit.
    Outcome N4Click();

private:
    CloseMode& mode_;
    OperatorDialogs& dialogs_;
    std::function<void()> saveSettings_;
};
