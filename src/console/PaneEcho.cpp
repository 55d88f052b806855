#include "console/PaneEcho.h"

#include "console/TerminalText.h"

#include <QAbstractEventDispatcher>

void echoPaneTo(TrafficPane& pane, std::FILE* out) {
    QObject::connect(&pane, &TrafficPane::lineAdded, &pane, [&pane, out](const QByteArray& line) {
        const QByteArray safe = terminalSafe(line);
        std::fwrite(pane.name().constData(), 1, static_cast<size_t>(pane.name().size()), out);
        std::fputc('\t', out);
        std::fwrite(safe.constData(), 1, static_cast<size_t>(safe.size()), out);
        std::fputc('\n', out);
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &pane, [out] { std::fflush(out); });
}
