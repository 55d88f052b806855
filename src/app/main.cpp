#include "console/CommandLine.h"
#include "console/Gateway.h"
#include "console/LineOutput.h"
#include "console/PaneEcho.h"
#include "console/SingleInstanceGuard.h"
#include "console/TerminalDialogs.h"
#include "console/TerminalText.h"
#include "console/TerminationSignals.h"
#include "console/UpdateEcho.h"
#include "console/window/ConsoleWindow.h"
#include "console/window/WidgetDialogs.h"
#include "core/state/SystemContext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

// How long the end of a headless run waits for standard output to take its last lines.
constexpr std::chrono::milliseconds kFinalOutputWait{1000};

// Later starts of this program by this user ask the lock who holds it: each
// is answered with `answer()` as it comes, and `asked` runs once per batch.
std::unique_ptr<QSocketNotifier> answerQueriesOf(SingleInstanceGuard& guard, std::function<QByteArray()> answer,
                                                 std::function<void()> asked) {
    if (guard.queryDescriptor() < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(guard.queryDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [&guard, answer = std::move(answer), asked = std::move(asked)] {
                         if (guard.answerQueries(answer()) > 0)
                             asked();
                     });
    return notifier;
}

// What a later start is told of a gateway without a window: there is nothing
// to bring to the front, so how to reach it.
QByteArray headlessAnswer(const Gateway& gateway) {
    const QByteArray who = QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()) +
                           " runs headless (pid " + QByteArray::number(QCoreApplication::applicationPid()) + ")";
    if (gateway.monitor.endpointPort() != 0)
        return who + ": its status page is http://" + gateway.state.MonitorListen + "/";
    return who + " without a status page (set [Monitor] Listen for one); it writes its journal to standard error";
}

// A refused start: what the holder said, then the message.
int refuse(const SingleInstanceGuard& guard, OperatorDialogs& dialogs) {
    if (!guard.holderAnswer().isEmpty())
        writeTerminalLine(stderr, guard.holderAnswer());
    dialogs.showError(guard.refusalMessage());
    return 0;
}

bool hasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

// Makes the console of a run with a display.
using WindowFactory = std::function<std::unique_ptr<ConsoleWindow>(Gateway&)>;

// Runs the gateway until an orderly end; the caller holds the guard and the
// application. Without a window factory the panes go to standard output. The
// site's files live in `siteDir`, or beside the executable when it is empty.
int run(QCoreApplication& app, SingleInstanceGuard& guard, OperatorDialogs& dialogs, const WindowFactory& makeWindow,
        const QString& siteDir) {
    SystemClock clock;
    SystemRandom random;
    Context context{clock, random, dialogs, siteDir.isEmpty() ? QCoreApplication::applicationDirPath() : siteDir};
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
        echoJournalTo(gateway.state.journal, *journal);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, journal.get(),
                         [&journal] { journal->drain(kFinalOutputWait); });
        echoUpdateTo(gateway.updater, stderr);
    }

    bool ended = false;
    auto end = [&](const QByteArray& why) {
        if (std::exchange(ended, true))
            return;
        gateway.orderlyEnd(why);
        // Not quit(): that first asks the windows to close, and the console
        // answers a close request by minimising.
        QCoreApplication::exit(0);
    };
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app,
                     [&end](int signalNumber) { end(QByteArray("SIG") + ::sigabbrev_np(signalNumber)); });
    // An update ends with its own exit question; Yes ends the run, No minimises.
    QObject::connect(&gateway.updater, &Updater::exitConfirmed, &app, [&end] { end("exit confirmed after the update"); });

    gateway.FormCreate();
    // The window shows what the creation steps set up.
    if (makeWindow) {
        window = makeWindow(gateway);
        QObject::connect(window.get(), &ConsoleWindow::exitConfirmed, &app, [&end] { end("exit confirmed"); });
        QObject::connect(window.get(), &ConsoleWindow::upgradeRequested, &gateway.updater, &Updater::btnUpgradeClick);
        QObject::connect(&gateway.updater, &Updater::minimiseRequested, window.get(), &QWidget::showMinimized);
    }
    // A later start brings the window to the front, or hears how to reach a gateway without one.
    const auto queries = answerQueriesOf(
        guard, [&] { return window ? QByteArray() : headlessAnswer(gateway); },
        [&window] {
            if (window)
                window->N3Click();
        });
    gateway.startTimers();
    if (window)
        window->show();
    app.exec();
    return 0;
}

// Answers --version, --help and a refused command line; nullopt: run.
std::optional<int> answerCommandLine(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::ShowVersion:
        std::fputs(versionText().constData(), stdout);
        return 0;
    case CommandLine::Action::ShowHelp:
        std::fputs(helpText().constData(), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr, "QelmTcpGate: %s\n", line.error.constData());
        return kUsageExitStatus;
    case CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that --version and --help take no lock and touch no file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    if (const std::optional<int> answered = answerCommandLine(line))
        return *answered;

    // Before anything else: a second instance must touch nothing of the first.
    SingleInstanceGuard guard;
    const bool soleInstance = guard.acquire(runningExecutableName(argv[0]));

    if (!hasDisplay()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication app(argc, argv);
        TerminalDialogs dialogs;
        if (!soleInstance)
            return refuse(guard, dialogs);
        return run(app, guard, dialogs, nullptr, line.siteDir);
    }
    QApplication app(argc, argv);
    // Minimised or in the notification area, the console is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    WidgetDialogs dialogs;
    if (!soleInstance)
        return refuse(guard, dialogs);
    return run(app, guard, dialogs, [&dialogs](Gateway& gateway) {
        auto window = std::make_unique<ConsoleWindow>(gateway);
        dialogs.setParent(window.get());
        return window;
    }, line.siteDir);
}
