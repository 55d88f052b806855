/*
 * Applies the operator's switches and edits to the shared gateway state, and has the captions
 * redrawn where a switch affects them. The three double-click editors share one helper.
 */
#include "console/ConsoleControls.h"

#include <algorithm>

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and be trimmed
// as blanks.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

void ConsoleControls::chkMiniClick() { captions_.setAll(CaptionMoment::Relabel); }

void ConsoleControls::chkGateAExitClick(int slot, bool on) {
    state_.gates.setExit(slot, on);
    captions_.setOne(slot, CaptionMoment::ExitSwitch);
}

void ConsoleControls::edtMulitCodeExit() {
    const QByteArray& text = state_.edtMulitCode.text();
    const auto first = std::find_if_not(text.begin(), text.end(), isBlankOrControl);
    // base() points just past the last kept byte: " A1 " gives offsets 1 and 3, so "A1". In an
    // all-blank text `first` is the end and `last` the beginning, hence the test below.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlankOrControl).base();
    state_.MulitCode = first < last ? QByteArray(first, last - first) : QByteArray();
}

void ConsoleControls::labGateNameDblClick() { edit(state_.GateName, "Change gate name", "Gate Name"); }
void ConsoleControls::labGateNoDblClick() { edit(state_.GateNo, "Change gate number", "Gate No"); }
void ConsoleControls::labPathAPIDblClick() { edit(state_.PathAPI, "Change API path", "API Path"); }

void ConsoleControls::edit(TextField& field, const QByteArray& caption, const QByteArray& prompt) {
    if (const auto text = state_.context.dialogs.inputText(caption, prompt, field.text()))
        field.set(*text);
}
