#include "console/ConsoleControls.h"

#include "core/gates/GateCaptions.h"

void ConsoleControls::chkMiniClick() { setGateCaptions(state_, CaptionMoment::Relabel); }

void ConsoleControls::chkGateAExitClick(int slot, bool on) {
    const auto index = static_cast<std::size_t>(slot);
    state_.gateSlots.at(index).IsExit = on ? 1 : 0;
    state_.gateCaption.at(index).set(gateCaption(state_, slot, CaptionMoment::ExitSwitch));
}

void ConsoleControls::labGateNameDblClick() { edit(state_.GateName, "Change gate name", "Gate Name"); }
void ConsoleControls::labGateNoDblClick() { edit(state_.GateNo, "Change gate number", "Gate No"); }
void ConsoleControls::labPathAPIDblClick() { edit(state_.PathAPI, "Change API path", "API Path"); }

void ConsoleControls::edit(TextField& field, const QByteArray& caption, const QByteArray& prompt) {
    if (const auto text = state_.context.dialogs.inputText(caption, prompt, field.text()))
        field.set(*text);
}
