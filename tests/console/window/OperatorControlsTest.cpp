#include "ConsoleFixture.h"

#include "console/window/TrayIcon.h"
#include "support/Loopback.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

namespace {

using OperatorControlsTest = ConsoleFixture;

TEST_F(OperatorControlsTest, DoubleClickEditorsStoreWhatIsTypedAndKeepTheValueOnCancel) {
    struct Case {
        const char* label;
        TextField GatewayState::*field;
        const char* caption;
        const char* prompt;
        // No value stands for a cancelled dialog, which keeps the old text; an empty string is a
        // real answer and clears the field.
        std::optional<QByteArray> answer;
        QByteArray expected;
    } cases[] = {
        {"labGateName", &GatewayState::GateName, "Change gate name", "Gate Name", QByteArray("North"), "North"},
        {"labGateName", &GatewayState::GateName, "Change gate name", "Gate Name", QByteArray(""), ""},
        {"labGateName", &GatewayState::GateName, "Change gate name", "Gate Name", std::nullopt, "TestGame"},
        {"labGateNo", &GatewayState::GateNo, "Change gate number", "Gate No", QByteArray(" G 2 "), " G 2 "},
        {"labPathAPI", &GatewayState::PathAPI, "Change API path", "API Path", QByteArray("https://v.example/c"),
         "https://v.example/c"},
    };
    for (const Case& c : cases) {
        // The API path label is hidden while the API switch is off, so the settings turn it on.
        // Writing the file again also starts each case from the default name, which is why the
        // cancelled case expects TestGame and not North.
        open("[CtrlAPI]\r\nUseAPI=1\r\n");
        const QByteArray before = (gateway->state.*c.field).text();
        fake.dialogs.inputs.clear();
        fake.dialogs.inputAnswer = c.answer;

        QTest::mouseDClick(control<QLabel>(c.label), Qt::LeftButton);

        ASSERT_EQ(fake.dialogs.inputs.size(), 1u) << c.label;
        EXPECT_EQ(fake.dialogs.inputs[0].caption, c.caption);
        EXPECT_EQ(fake.dialogs.inputs[0].prompt, c.prompt);
        EXPECT_EQ(fake.dialogs.inputs[0].initial, before);
        // The text is stored as typed, so " G 2 " keeps its outer spaces.
        EXPECT_EQ((gateway->state.*c.field).text(), c.expected) << c.label;
        EXPECT_EQ(control<QLabel>(c.label)->text(), QString::fromLatin1(c.expected));
    }
}

// With a notification area a close minimises and its menu's Close asks;
// without one the close itself asks, as nothing else could end the run.
TEST_F(OperatorControlsTest, CloseRequestsWriteTheSettingsThenMinimiseOrAsk) {
    struct Case {
        const char* request;
        bool tray;
        std::function<void(OperatorControlsTest&)> raise;
        bool answer;
        bool asked;
        bool exits;
    } cases[] = {
        {"close box", true, [](OperatorControlsTest& t) { t.window->close(); }, true, false, false},
        {"x", true, [](OperatorControlsTest& t) { t.control<QPushButton>("btnClose")->click(); }, true, false, false},
        {"menu Close, No", true,
         [](OperatorControlsTest& t) { t.window->trayIcon().menu()->actions().at(1)->trigger(); }, false, true, false},
        {"menu Close, Yes", true,
         [](OperatorControlsTest& t) { t.window->trayIcon().menu()->actions().at(1)->trigger(); }, true, true, true},
        {"no notification area: close box, No", false, [](OperatorControlsTest& t) { t.window->close(); }, false,
         true, false},
        {"no notification area: x, Yes", false,
         [](OperatorControlsTest& t) { t.control<QPushButton>("btnClose")->click(); }, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        open("[RemoteSocket]\r\nMiniMode=1\r\n");
        window->setTrayAvailable([tray = c.tray] { return tray; });
        QFile::remove(fake.path("QelmTcpGate.ini"));
        window->move(333, 222);
        QSignalSpy exits(window.get(), &ConsoleWindow::exitConfirmed);
        fake.dialogs.questions.clear();
        fake.dialogs.answer = c.answer;

        c.raise(*this);

        EXPECT_TRUE(readFile("QelmTcpGate.ini").contains("PosX=333\r\nPosY=222"));
        EXPECT_EQ(fake.dialogs.questions, c.asked ? std::vector<QByteArray>{"Are you sure to exit?"}
                                                  : std::vector<QByteArray>{});
        EXPECT_EQ(exits.count(), c.exits ? 1 : 0);
        EXPECT_EQ(window->isMinimized(), !c.exits);
        EXPECT_EQ(gateway->state.closeMode, c.exits ? CloseMode::ConfirmExit : CloseMode::Minimise);
    }
    // After a No, the next close minimises again without asking.
    fake.dialogs.questions.clear();
    open();
    window->setTrayAvailable([] { return true; });
    fake.dialogs.answer = false;
    window->trayIcon().menu()->actions().at(1)->trigger();
    window->N3Click();
    EXPECT_FALSE(window->isMinimized());
    window->close();
    EXPECT_EQ(fake.dialogs.questions.size(), 1u);
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(OperatorControlsTest, ListSwitchShowsTheThreeListPanesInTurn) {
    open();
    const char* expected[] = {"mmoQRCard", "mmoQRCodeIN", "mmoQRCodeAllow"};
    EXPECT_TRUE(control("mmoQRCodeAllow")->isVisible());
    // Three clicks go from list 0 to 1, to 2 and back to 0, so the last pane expected is the one
    // shown at the start.
    for (const char* shown : expected) {
        control<QPushButton>("btnDisplay")->click();
        for (const char* pane : {"mmoQRCodeAllow", "mmoQRCard", "mmoQRCodeIN"}) {
            EXPECT_EQ(control(pane)->isVisible(), QByteArray(pane) == shown) << pane;
            // All three share one width, the 166 that the traffic pane's width calculation
            // subtracts, so switching lists does not shift the panes beside them.
            EXPECT_EQ(control(pane)->width(), 166);
        }
    }
    EXPECT_EQ(gateway->state.btnDisplay.shown(), 0);
}

TEST_F(OperatorControlsTest, UseCloudAndUseApiShowTheirFields) {
    struct Case {
        const char* box;
        Switch GatewayState::*sw;
        std::vector<const char*> fields;
    } cases[] = {
        {"chkUseCloud", &GatewayState::chkUseCloud, {"lblServer", "edtServer", "edtRemotePort"}},
        {"chkUseAPI", &GatewayState::chkUseAPI, {"labPathAPI"}},
    };
    open();
    for (const Case& c : cases) {
        // Both switches start off, so the first click turns one on and the second turns it off
        // again, ready for the next row.
        for (const bool on : {true, false}) {
            control<QCheckBox>(c.box)->click();
            EXPECT_EQ((gateway->state.*c.sw).on(), on) << c.box;
            for (const char* field : c.fields)
                EXPECT_EQ(control(field)->isVisible(), on) << field;
        }
    }
}

TEST_F(OperatorControlsTest, StartAndStopLockAndUnlockTheConnectionSettings) {
    open();
    const quint16 port = loopback::freePort();
    control<QLineEdit>("edtLocalPort")->clear();
    // Typing goes through the edit's own handling, so the listener and the title below get the
    // port from the control. The edit is cleared first, as keys would otherwise be added to the
    // text already there.
    QTest::keyClicks(control<QLineEdit>("edtLocalPort"), QString::number(port));
    struct Case {
        const char* press;
        bool running;
    } cases[] = {{"btnConnect", true}, {"Button1", false}};
    // The second row relies on the first, since Stop is enabled only while the listener runs.
    for (const Case& c : cases) {
        control<QPushButton>(c.press)->click();
        EXPECT_EQ(gateway->listener.isListening(), c.running);
        EXPECT_EQ(control("btnConnect")->isEnabled(), !c.running);
        EXPECT_EQ(control("Button1")->isEnabled(), c.running);
        for (const char* edit : {"edtLocalPort", "edtServer", "edtRemotePort"}) {
            EXPECT_EQ(control<QLineEdit>(edit)->isReadOnly(), c.running) << edit;
            EXPECT_EQ(control(edit)->isEnabled(), !c.running) << edit;
        }
        EXPECT_EQ(window->windowTitle(), "QELM-GATE-TCP " + QString::number(port) + " use Local -- 10.2.99");
    }
}

}  // namespace

namespace {

TEST_F(OperatorControlsTest, AnUpdateDownloadShowsItsProgressBesideUpgradeUntilItEnds) {
    open();
    auto* bar = control<QProgressBar>("updateProgress");
    // Asks whether the bar would show with its window, which leaves the window's own visibility
    // out of the check.
    EXPECT_FALSE(bar->isVisibleTo(window.get()));

    // The updater's signals are raised by hand, so the display is tested without a download.
    emit gateway->updater.statusChanged("Downloading QelmTcpGate");
    emit gateway->updater.progressChanged(80, 40);
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    // The second number becomes the bar's value: 40, neither the 80 nor a percentage of 50.
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("Downloading QelmTcpGate"));

    // The end of the update hides the bar even when it is reported with false.
    emit gateway->updater.finished(false);
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
}

}  // namespace
