/*
 * Mirrors both traffic panes and the service title into a window, appending each line as it
 * arrives, and writes the window's position into the state on every move. Closing is only a
 * request, left to whoever receives the signal.
 */
#include "console/window/TrafficWindow.h"

#include "console/Settings.h"
#include "core/state/GatewayState.h"
#include "core/text/Gbk.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QSplitter>

namespace {
QString fromGbk(const QByteArray& text) { return QString::fromUtf8(gbk::toUtf8(text)); }
}  // namespace

TrafficWindow::TrafficWindow(GatewayState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    auto* split = new QSplitter(this);
    split->addWidget(paneView(state.mmDebugFrom, split));
    split->addWidget(paneView(state.mmDebugTo, split));
    setCentralWidget(split);
    resize(1000, 600);
    setWindowTitle(fromGbk(state.title.text()));
    connect(&state.title, &TextField::changed, this, [this](const QByteArray& t) { setWindowTitle(fromGbk(t)); });
}

QPlainTextEdit* TrafficWindow::paneView(TrafficPane& pane, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setMaximumBlockCount(static_cast<int>(TrafficPane::kDefaultCapacity));
    view->setObjectName(QString::fromLatin1(pane.name()));
    for (const QByteArray& line : pane.lines())
        view->appendPlainText(fromGbk(line));
    // The view is the connection's context, so the lambda is not called once the view is
    // destroyed.
    QObject::connect(&pane, &TrafficPane::lineAdded, view,
                     [view](const QByteArray& line) { view->appendPlainText(fromGbk(line)); });
    QObject::connect(&pane, &TrafficPane::cleared, view, &QPlainTextEdit::clear);
    return view;
}

void TrafficWindow::applySavedPosition() {
    if (const auto position = SavedWindowPosition(state_))
        move(*position);
}

void TrafficWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Both x() and y() include the window frame, as move() does, so a position stored here and
    // later passed to move() does not creep by the frame's size.
    state_.PosX = x();
    state_.PosY = y();
}

void TrafficWindow::closeEvent(QCloseEvent* event) {
    // Accepting the event would hide the window before the receiver of the signal has decided.
    event->ignore();
    emit closeRequested();
}
