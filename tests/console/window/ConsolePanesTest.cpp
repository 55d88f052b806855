#include "ConsoleFixture.h"
#include "support/Loopback.h"

#include <QEventLoop>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using ConsolePanesTest = ConsoleFixture;

// Lets the event loop run out of work and wait, as it does between gate events,
// for longer than the tenth of a second between two updates of a pane.
void idle() {
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(ConsolePanesTest, TrafficLinesArriveInBatchesWhenTheLoopIdlesAndTheLast10000Stay) {
    open();
    auto* view = control<QPlainTextEdit>("mmDebugTo");
    const int before = view->blockCount();
    gateway->state.mmDebugTo.add("first");
    gateway->state.mmDebugTo.add("second");
    EXPECT_EQ(view->blockCount(), before);  // not yet: one update per batch
    idle();
    EXPECT_EQ(view->blockCount(), before + 2);
    EXPECT_TRUE(view->toPlainText().endsWith("first\nsecond"));

    // A flood is shown over several turns of the loop, so that gates are
    // answered between its batches.
    int updates = 0;
    QObject::connect(view, &QPlainTextEdit::textChanged, [&updates] { ++updates; });
    for (int i = 0; i < 10050; ++i)
        gateway->state.mmDebugTo.add("line " + QByteArray::number(i));
    ASSERT_TRUE(loopback::waitUntil([&] { return view->toPlainText().endsWith("line 10049"); }));
    EXPECT_GE(updates, 10);
    EXPECT_EQ(view->blockCount(), 10000);
    EXPECT_TRUE(view->toPlainText().startsWith("line 50\n"));
}

TEST_F(ConsolePanesTest, ListPanesFollowTheListsAndTheReloadButton) {
    writeFile("gate_qrcode.txt", "QR1\r\nQR2\r\n");
    open();
    QAbstractItemModel* model = control<QListView>("mmoQRCodeAllow")->model();
    ASSERT_EQ(model->rowCount(), 2);
    CodeList& allowed = gateway->lists.mmoQRCodeAllow;

    allowed.add("QR3");
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(2, 0).data().toString(), "QR3");
    allowed.remove(0);
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "QR2");

    writeFile("gate_qrcode.txt", "A\r\nB\r\nC\r\nD\r\n");
    control<QPushButton>("btnLoadFile")->click();
    // Read on a thread of its own; the pane follows when the list is taken over.
    EXPECT_TRUE(loopback::waitUntil([&] { return model->rowCount() == 4; }));
    EXPECT_EQ(model->index(3, 0).data().toString(), "D");
}

}  // namespace
