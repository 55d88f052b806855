#include "console/PaneEcho.h"

#include "console/TerminalText.h"

void echoPaneTo(TrafficPane& pane, std::FILE* out) {
    QObject::connect(&pane, &TrafficPane::lineAdded, &pane, [&pane, out](const QByteArray& line) {
        const QByteArray text = pane.name() + '\t' + terminalSafe(line) + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out);
        std::fflush(out);
    });
}
