/*
 * Turns a close request into an outcome that the caller carries out.
 */
#include "console/CloseRequests.h"

CloseRequests::Outcome CloseRequests::FormClose() {
    saveSettings_();
    if (mode_ == CloseMode::Minimise)
        return Outcome::Minimise;
    if (dialogs_.askYesNo("Are you sure to exit?", false))
        return Outcome::Exit;
    // A declined exit goes back to minimising, so the next FormClose does not ask again.
    mode_ = CloseMode::Minimise;
    return Outcome::Minimise;
}

CloseRequests::Outcome CloseRequests::N4Click() {
    mode_ = CloseMode::ConfirmExit;
    return FormClose();
}
