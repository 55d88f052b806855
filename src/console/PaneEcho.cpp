/*
 * Forwards each added line to the output through Qt connections that end when either the pane or
 * the output is destroyed, so neither captured reference outlives its object.
 */
#include "console/PaneEcho.h"

#include "console/LineOutput.h"
#include "console/TerminalText.h"

void echoPaneTo(TrafficPane& pane, LineOutput& out) {
    QObject::connect(&pane, &TrafficPane::lineAdded, &out, [&pane, &out](const QByteArray& line) {
        out.addLine(pane.name() + '\t' + terminalSafe(line));
    });
}

void echoJournalTo(TrafficPane& journal, LineOutput& out) {
    QObject::connect(&journal, &TrafficPane::lineAdded, &out, [&out](const QByteArray& line) {
        out.addLine(terminalSafe(line));
    });
}
