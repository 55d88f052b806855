#include "console/Gateway.h"
#include "console/PaneEcho.h"
#include "console/SingleInstanceGuard.h"
#include "console/TerminalDialogs.h"
#include "console/TerminationSignals.h"
#include "console/window/ConsoleWindow.h"
#include "console/window/WidgetDialogs.h"
#include "core/state/SystemContext.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

bool hasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

// Runs the gateway until an orderly end; the caller has the guard and the application.
using WindowFactory = std::function<std::unique_ptr<ConsoleWindow>(Gateway&)>;

// Runs the gateway until an orderly end; the caller holds the guard and the
// application. Without a window factory the panes go to standard output.
int run(QCoreApplication& app, OperatorDialogs& dialogs, const WindowFactory& makeWindow) {
    SystemClock clock;
    SystemRandom random;
    Context context{clock, random, dialogs, QCoreApplication::applicationDirPath()};
    Gateway gateway(context);

    std::unique_ptr<ConsoleWindow> window;
    if (!makeWindow) {
        static char outputBuffer[1 << 16];
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        echoPaneTo(gateway.state.mmDebugFrom, stdout);
        echoPaneTo(gateway.state.mmDebugTo, stdout);
    }

    bool ended = false;
    auto end = [&] {
        if (std::exchange(ended, true))
            return;
        gateway.orderlyEnd();
        // Not quit(): that first asks the windows to close, and the console
        // answers a close request by minimising.
        QCoreApplication::exit(0);
    };
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, end);

    gateway.FormCreate();
    // The window shows what the creation steps set up.
    if (makeWindow) {
        window = makeWindow(gateway);
        QObject::connect(window.get(), &ConsoleWindow::exitConfirmed, &app, end);
    }
    gateway.startTimers();
    if (window)
        window->show();
    app.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: a second instance must touch nothing of the first.
    SingleInstanceGuard guard;
    const bool soleInstance = guard.acquire(runningExecutableName(argv[0]));

    if (!hasDisplay()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication app(argc, argv);
        TerminalDialogs dialogs;
        if (!soleInstance) {
            dialogs.showError(guard.refusalMessage());
            return 0;
        }
        return run(app, dialogs, nullptr);
    }
    QApplication app(argc, argv);
    // Minimised or in the notification area, the console is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    WidgetDialogs dialogs;
    if (!soleInstance) {
        dialogs.showError(guard.refusalMessage());
        return 0;
    }
    return run(app, dialogs, [&dialogs](Gateway& gateway) {
        auto window = std::make_unique<ConsoleWindow>(gateway);
        dialogs.setParent(window.get());
        return window;
    });
}
