#include "console/StateFaces.h"
#include "ScanFixture.h"

#include <QFileInfo>

namespace {

struct Step {
    int gate;
    std::uint8_t r;
    const char* message;
};

class CodeLifeTest : public ScanTest {
protected:
    // Steps run in order against the same lists, so their order is part of the test. The message
    // is compared as a whole, including the blanks that pad it to 16 characters. A wrong answer
    // does not stop the sequence, and the trace gives the number of the scan, counted from 1.
    void run(const QByteArray& code, std::initializer_list<Step> steps) {
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "scan " << ++n);
            const Outcome o = scanQr(code, step.gate);
            EXPECT_EQ(o.r(), step.r);
            EXPECT_EQ(o.display(), QByteArray(step.message));
        }
    }
};

TEST_F(CodeLifeTest, OrdinaryCodeEntersOnceAndLeavesAsOftenAsItLikes) {
    lists.mmoQRCodeAllow.setText("ORDINARY-00001\r\nOTHER-00000001\r\n");
    run("ORDINARY-00001", {{kEntry, 0, "Have a good time"},
                           {kEntry, 2, "QRCode have used"},
                           {kExit, 0, "Thank you, bye !"},
                           {kExit, 0, "Thank you, bye !"},
                           {kEntry, 2, "QRCode have used"}});
    // Only the admitted code has left the allowed list. An exit does not take it off the used
    // list, which is why the last entry still answers 2.
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"OTHER-00000001"});
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), (QByteArrayList{"QRCode Log", "ORDINARY-00001"}));
    EXPECT_EQ(savedAllowedFile(), "OTHER-00000001\r\n");
    EXPECT_EQ(loggedCodes(), QByteArrayList{"ORDINARY-00001"});
}

TEST_F(CodeLifeTest, MultiEntryCodeAlternates) {
    // MulitCode holds the two characters this code starts with. Its exit takes it off the used
    // list and puts it back on the allowed list, so a second exit in a row finds no entry and
    // answers 1.
    state.MulitCode = "MU";
    lists.mmoQRCodeAllow.setText("MULTI-00000001\r\n");
    run("MULTI-00000001", {{kEntry, 0, "Have a good time"},
                           {kExit, 0, "Thank you, bye !"},
                           {kEntry, 0, "Have a good time"},
                           {kExit, 0, "Thank you, bye !"},
                           {kExit, 1, "No Enter Found! "}});
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"MULTI-00000001"});
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});
    EXPECT_EQ(savedAllowedFile(), "");  // saved at the last entry; the exit after it wrote nothing
    EXPECT_EQ(loggedCodes(), (QByteArrayList{"MULTI-00000001", "MULTI-00000001"}));
}

TEST_F(CodeLifeTest, MultiEntryCodeReturnedButNotYetSavedIsLostOnReload) {
    state.MulitCode = "MU";
    writeFile(allowedFile(), "MULTI-00000001\r\n");
    lists.btnLoadFileClick();
    lists.finishLoad();
    run("MULTI-00000001", {{kEntry, 0, "Have a good time"}, {kExit, 0, "Thank you, bye !"}});
    // The exit put the code back in memory only, while the file was last saved without it. This
    // reload therefore finds an empty allowed file but still reads the entry from the daily log.
    lists.btnLoadFileClick();
    lists.finishLoad();
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 0);
    // Positions 0 and 1 are the two header lines of the log, so the first logged code stands at 2.
    EXPECT_EQ(lists.mmoQRCodeIN.find("MULTI-00000001"), 2);
    run("MULTI-00000001", {{kEntry, 2, "QRCode have used"}});
}

TEST_F(CodeLifeTest, StaffCodeEntersAsOftenAsItLikes) {
    lists.mmoQRCodeAllow.setText("9STAFF-0000001\r\n");
    run("9STAFF-0000001", {{kEntry, 0, "Have a good time"}, {kEntry, 0, "Have a good time"}});
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"9STAFF-0000001"});
    // Two entries leave one line in the used list but two in the log, and the code stays on the
    // allowed list throughout.
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), (QByteArrayList{"QRCode Log", "9STAFF-0000001"}));
    EXPECT_EQ(savedAllowedFile(), "9STAFF-0000001\r\n");
    EXPECT_EQ(loggedCodes(), (QByteArrayList{"9STAFF-0000001", "9STAFF-0000001"}));
    // Being on the used list does not admit a staff code: once it is off the allowed list the
    // answer is 1, not 2.
    lists.mmoQRCodeAllow.remove(0);
    run("9STAFF-0000001", {{kEntry, 1, "QRCode invalid  "}});
}

TEST_F(CodeLifeTest, AdministratorCodeAlwaysOpens) {
    state.AdminCode = "ADMIN-00000001";
    run("ADMIN-00000001", {{kEntry, 0, "Hello, admin    "}, {kExit, 0, "Hello, admin    "}});
    state.chkUseAPI.set(true);
    run("ADMIN-00000001", {{kExit, 0, "Hello, admin    "}});
    ASSERT_EQ(validator.calls.size(), 1u);  // the service is still asked first
    EXPECT_EQ(validator.calls[0].code, "ADMIN-00000001");
    // The one entry is the list's caption; administrator scans reach neither the used list nor the
    // log.
    EXPECT_EQ(lists.mmoQRCodeIN.size(), 1);
    EXPECT_TRUE(loggedCodes().isEmpty());
}

TEST_F(CodeLifeTest, AdministratorCodeMustMatchAllFourteenBytes) {
    // Ten bytes against a scan of fourteen: the zero padding counts here, although the lists
    // ignore it when they match. The next pair shows that case counts too.
    state.AdminCode = "ADMIN-0001";
    run(QByteArray("ADMIN-0001\0\0\0\0", 14), {{kEntry, 1, "QRCode invalid  "}});
    state.AdminCode = "admin-00000001";
    run("ADMIN-00000001", {{kEntry, 1, "QRCode invalid  "}});
    state.AdminCode.clear();
    const Outcome card = scan(rawFrame("2A01B3C4D50000"), kEntry);
    EXPECT_EQ(card.r(), 1);
    run(QByteArray(14, '\0'), {{kEntry, 1, "QRCode invalid  "}});
}

TEST_F(CodeLifeTest, RestartOnTheSameDayRebuildsTheUsedList) {
    writeFile(allowedFile(), "ENTERED-000001\r\nENTERED-000002\r\nWAITING-000003\r\n");
    writeFile(fake.path("gate_card.txt"), "2A01B3C4D5\r\n");
    lists.btnLoadFileClick();
    lists.finishLoad();
    run("ENTERED-000001", {{kEntry, 0, "Have a good time"}});
    run("ENTERED-000002", {{kEntry, 0, "Have a good time"}});
    EXPECT_EQ(scan(rawFrame("2A01B3C4D50000"), kEntry).r(), 0);

    // A new run in the same folder on the same day, after the first one ended.
    lists.finishSaves();
    GatewayState restarted(fake.context);
    restarted.LogFileName = dailylog::FixLogFileName(restarted.context.baseDir, restarted.now());
    ASSERT_EQ(restarted.LogFileName, state.LogFileName);
    AdmissionLists reloaded(listsFaces(restarted));
    ScanAdmission again(restarted, reloaded, validator);
    reloaded.btnLoadFileClick();
    reloaded.finishLoad();
    EXPECT_EQ(reloaded.mmoQRCodeIN.entries(),
              (QByteArrayList{"*******======================*****", "Generate Log in computer:  Version=10.2.99",
                              "ENTERED-000001", "ENTERED-000002", "2A01B3C4D5"}));
    EXPECT_EQ(reloaded.mmoQRCodeAllow.entries(), QByteArrayList{"WAITING-000003"});

    auto scanAgain = [&](const QByteArray& code, int gate) { return static_cast<int>(decide(again, qrFrame(code), gate).r()); };
    EXPECT_EQ(scanAgain("ENTERED-000001", kExit), 0);
    EXPECT_EQ(scanAgain("ENTERED-000002", kEntry), 2);
    EXPECT_EQ(scanAgain("WAITING-000003", kEntry), 0);
}

TEST_F(CodeLifeTest, ReadOnlyValidListFileStillAdmits) {
    writeFile(allowedFile(), "READONLY-00001\r\n");
    ASSERT_TRUE(QFile::setPermissions(allowedFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    lists.btnLoadFileClick();
    lists.finishLoad();
    run("READONLY-00001", {{kEntry, 0, "Have a good time"}, {kEntry, 2, "QRCode have used"}});
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 0);
    // The file still offers the code, yet the second entry was refused: the lists in memory
    // decide, and a save that cannot be written does not undo the admission.
    EXPECT_EQ(savedAllowedFile(), "READONLY-00001\r\n");
    EXPECT_EQ(loggedCodes(), QByteArrayList{"READONLY-00001"});
}

}  // namespace
