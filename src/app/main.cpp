#include "console/Gateway.h"
#include "console/LineOutput.h"
#include "console/PaneEcho.h"
#include "console/SingleInstanceGuard.h"
#include "console/TerminalDialogs.h"
#include "console/TerminationSignals.h"
#include "console/UpdateEcho.h"
#include "console/window/ConsoleWindow.h"
#include "console/window/WidgetDialogs.h"
#include "core/state/SystemContext.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>

#include <unistd.h>

namespace {

// How long the end of a headless run waits for standard output to take its last lines.
constexpr std::chrono::milliseconds kFinalOutputWait{1000};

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
    std::unique_ptr<LineOutput> output;
    std::unique_ptr<LineOutput> journal;
    if (!makeWindow) {
        // A reader of standard output that goes away must not end the gateway:
        // its lines are then dropped.
        std::signal(SIGPIPE, SIG_IGN);
        output = std::make_unique<LineOutput>(STDOUT_FILENO);
        echoPaneTo(gateway.state.mmDebugFrom, *output);
        echoPaneTo(gateway.state.mmDebugTo, *output);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, output.get(), [&output] { output->drain(kFinalOutputWait); });
        // The journal reads standard error: what happened, in words, beside the raw panes.
        journal = std::make_unique<LineOutput>(STDERR_FILENO);
        echoJournalTo(gateway.journal.lines, *journal);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, journal.get(),
                         [&journal] { journal->drain(kFinalOutputWait); });
        echoUpdateTo(gateway.updater, stderr);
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
    // An update ends with its own exit question; Yes ends the run, No minimises.
    QObject::connect(&gateway.updater, &Updater::exitConfirmed, &app, end);

    gateway.FormCreate();
    // The window shows what the creation steps set up.
    if (makeWindow) {
        window = makeWindow(gateway);
        QObject::connect(window.get(), &ConsoleWindow::exitConfirmed, &app, end);
        QObject::connect(window.get(), &ConsoleWindow::upgradeRequested, &gateway.updater, &Updater::btnUpgradeClick);
        QObject::connect(&gateway.updater, &Updater::minimiseRequested, window.get(), &QWidget::showMinimized);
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
