#include "ScanFixture.h"
#include "support/Loopback.h"

#include <QFile>

namespace {

constexpr int kCodes = 200000;
constexpr int kAdmissions = 300;
constexpr qsizetype kLine = 16;  // 14 characters and CR LF

QByteArray codeOf(int i) { return "C" + QByteArray::number(i).rightJustified(13, '0'); }

// A valid list of a size that makes each write of it take a while.
class ListWriterTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        text.reserve(kCodes * kLine);
        for (int i = 0; i < kCodes; ++i)
            text += codeOf(i) + "\r\n";
        lists.mmoQRCodeAllow.setText(text);
    }

    QByteArray text;  // the list as loaded

    // Admits codes 0, 1, 2 ... in turn at an entry gate; `between` runs after each.
    void admit(int count, const std::function<void(int)>& between = {}) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(scanQr(codeOf(i), kEntry).r(), 0);
            if (between)
                between(i);
        }
    }
};

TEST_F(ListWriterTest, AdmissionsDuringASlowWriteFoldIntoOneFileWithAllOfThem) {
    admit(kAdmissions);
    lists.finishSaves();

    QByteArray expected;
    for (int i = kAdmissions; i < kCodes; ++i)
        expected += codeOf(i) + "\r\n";
    EXPECT_TRUE(savedAllowedFile() == expected);
    // Far fewer writes than saves: the saves that came during a write became one.
    EXPECT_GE(lists.savesWritten(), 1);
    EXPECT_LT(lists.savesWritten(), kAdmissions / 2);
}

TEST_F(ListWriterTest, TheFileIsWholeAtEveryMoment) {
    writeFile(allowedFile(), text);
    int changes = 0;
    QByteArray before = text;
    // Some state of the list: whole lines, each a code not yet admitted when
    // the write began, in list order, up to the last code.
    auto readWhole = [&](int admitted) {
        const QByteArray content = readFile(allowedFile());
        changes += content != before ? 1 : 0;
        before = content;
        ASSERT_EQ(content.size() % kLine, 0);
        const qsizetype lines = content.size() / kLine;
        ASSERT_GE(lines, kCodes - admitted - 1);
        ASSERT_LE(lines, kCodes);
        const int firstCode = kCodes - static_cast<int>(lines);
        ASSERT_EQ(content.left(kLine), codeOf(firstCode) + "\r\n");
        ASSERT_EQ(content.right(kLine), codeOf(kCodes - 1) + "\r\n");
    };
    admit(kAdmissions, readWhole);
    // On a busy machine the writer may not have finished a write yet: keep
    // reading until one has, so the reads saw at least one write end.
    EXPECT_TRUE(loopback::waitUntil(
        [&] {
            readWhole(kAdmissions - 1);
            return changes > 0;
        },
        20000));
}

TEST_F(ListWriterTest, AReloadReadsTheFileOnlyAfterThePendingWrite) {
    admit(20);
    lists.btnLoadFileClick();
    lists.finishLoad();
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), kCodes - 20);
    EXPECT_EQ(lists.mmoQRCodeAllow.at(0), codeOf(20));
}

}  // namespace
