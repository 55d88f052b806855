#include "console/PaneEcho.h"

#include "console/TerminalText.h"

#include <QAbstractEventDispatcher>

void echoPaneTo(TrafficPane& pane, std::FILE* out) {
    QObject::connect(&pane, &TrafficPane::lineAdded, &pane, [&pane, out](const QByteArray& line) {
        const QByteArray text = pane.name() + '\t' + terminalSafe(line) + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out);
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &pane, [out] { std::fflush(out); });
}
