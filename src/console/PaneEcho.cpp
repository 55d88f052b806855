#include "console/PaneEcho.h"

#include "console/LineOutput.h"
#include "console/TerminalText.h"

void echoPaneTo(TrafficPane& pane, LineOutput& out) {
    QObject::connect(&pane, &TrafficPane::lineAdded, &out, [&pane, &out](const QByteArray& line) {
        out.addLine(pane.name() + '\t' + terminalSafe(line));
    });
}
