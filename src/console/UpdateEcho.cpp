/*
 * Prints an updater's signals as lines. The connections use the updater itself as context, so they
 * end with it; until then `out` must stay open.
 */
#include "console/UpdateEcho.h"

#include "console/TerminalText.h"
#include "update/Updater.h"

#include <QObject>

#include <memory>

void echoUpdateTo(Updater& updater, std::FILE* out) {
    QObject::connect(&updater, &Updater::statusChanged, &updater,
                     [out](const QByteArray& text) { writeTerminalLine(out, text); });
    // The last step told, so that each ten percent is told once per update.
    auto shown = std::make_shared<int>(-1);
    // Back to -1, so that the next update's 0 percent counts as a new step.
    QObject::connect(&updater, &Updater::finished, &updater, [shown](bool) { *shown = -1; });
    QObject::connect(&updater, &Updater::progressChanged, &updater, [out, shown](int, int overall) {
        // Integer division rounds down: 47 gives 40, and a following 49 gives 40 again and prints
        // nothing.
        const int step = overall / 10 * 10;
        if (step > *shown) {
            *shown = step;
            writeTerminalLine(out, "Downloaded " + QByteArray::number(step) + "%");
        }
    });
}
