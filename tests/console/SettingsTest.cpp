#include "support/FileSizeCap.h"
#include "console/Settings.h"

#include "core/text/Gbk.h"
#include "support/FakeContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace {

// Every settings value of the state, labelled, for whole-state comparisons.
QByteArrayList settingsOf(const GatewayState& s) {
    QByteArrayList out{
        "LocalPort=" + s.edtLocalPort.text(),
        "RemotePort=" + s.edtRemotePort.text(),
        "RemoteHost=" + s.edtServer.text(),
        "ShowHex=" + QByteArray::number(s.chkHex.on()),
        "ShowStr=" + QByteArray::number(s.chkStr.on()),
        "MiniMode=" + QByteArray::number(s.chkMini.on()),
        "PosX=" + QByteArray::number(s.PosX),
        "PosY=" + QByteArray::number(s.PosY),
        "Keep=" + QByteArray::number(s.chkKeep.on()),
        "UseCloud=" + QByteArray::number(s.chkUseCloud.on()),
        "ListenAddress=" + s.ListenAddress,
        "AllowedGates=" + s.AllowedGates,
        "GateNo=" + s.GateNo.text(),
        "GateName=" + s.GateName.text(),
    };
    for (const GateSlot& slot : s.gates.all())
        out << "DevSn=" + slot.DevSn << "IsExit=" + QByteArray::number(slot.IsExit);
    out << "UseAPI=" + QByteArray::number(s.chkUseAPI.on()) << "PathAPI=" + s.PathAPI.text()
        << "MulitCode=" + s.MulitCode << "edtMulitCode=" + s.edtMulitCode.text() << "StaffCode=" + s.StaffCode
        << "AdminCode=" + s.AdminCode << "Server=" + s.update.Server
        << "AutoCheck=" + QByteArray::number(s.update.AutoCheck) << "Database=" + s.venue.Database
        << "Gateway=" + s.venue.Gateway
        << "OfflinePolicy=" + QByteArray::number(static_cast<int>(s.venue.OfflinePolicy))
        << "StoreTimeoutMs=" + QByteArray::number(s.venue.StoreTimeoutMs)
        << "Listen=" + s.MonitorListen;
    return out;
}

// Moves every settings value away from its default.
void changeEverything(GatewayState& s) {
    s.edtLocalPort.set("4001");
    s.edtRemotePort.set("4002");
    s.edtServer.set("cloud.example.net");
    s.chkHex.set(false);
    s.chkStr.set(false);
    s.chkMini.set(true);
    s.PosX = 640;
    s.PosY = -20;
    s.chkKeep.set(true);
    s.chkUseCloud.set(true);
    s.ListenAddress = "192.168.10.2";
    s.AllowedGates = "192.168.10.0/24, 10.1.2.3 fd00::/8";
    s.GateNo.set("No=7;#1");
    s.GateName.set(gbk::fromUtf8("南门 一号"));
    for (int i = 0; i < kGateCount; ++i) {
        s.gates.assign(i, "0000ABC" + QByteArray::number(i));
        s.gates.setExit(i, i % 2 == 1);
    }
    s.chkUseAPI.set(true);
    s.PathAPI.set("https://api.example.net:8443/check?a=b&c=d");
    s.MulitCode = "M";
    s.edtMulitCode.set("M");
    s.StaffCode = "[S]";
    s.AdminCode = ";admin";
    s.update.Server = "updates.example.net:8080";
    s.update.AutoCheck = 1;
    s.venue.Database = "host=/run/postgresql dbname=venue user=gate";
    s.venue.Gateway = "east-1";
    s.venue.OfflinePolicy = VenueSettings::Offline::Closed;
    s.venue.StoreTimeoutMs = 450;
    s.MonitorListen = "127.0.0.1:9108";
}

QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }
std::string crlfText(const char* text) { return crlf(text).toStdString(); }

const QByteArray kDefaultFile = crlf(
    "[RemoteSocket]\n"
    "LocalPort=23460\n"
    "RemotePort=23460\n"
    "RemoteHost=127.0.0.1\n"
    "ShowHex=1\n"
    "ShowStr=1\n"
    "MiniMode=0\n"
    "PosX=0\n"
    "PosY=0\n"
    "Keep=0\n"
    "UseCloud=0\n"
    "ListenAddress=\n"
    "AllowedGates=\n"
    "\n"
    "\n"
    "[Gate]\n"
    "GateNo=Game0001\n"
    "GateName=TestGame\n"
    "GateA=\n"
    "GateB=\n"
    "GateC=\n"
    "GateD=\n"
    "GateAExit=0\n"
    "GateBExit=0\n"
    "GateCExit=0\n"
    "GateDExit=0\n"
    "\n"
    "\n"
    "[CtrlAPI]\n"
    "UseAPI=0\n"
    "PathAPI=http://127.0.0.1:8080/checkvalid\n"
    "MulitCode=\n"
    "StaffCode=9\n"
    "AdminCode=\n"
    "\n"
    "\n"
    "[Update]\n"
    "Server=\n"
    "AutoCheck=0\n"
    "\n"
    "\n"
    "[Venue]\n"
    "Database=\n"
    "Gateway=\n"
    "OfflinePolicy=local\n"
    "StoreTimeoutMs=300\n"
    "\n"
    "\n"
    "[Monitor]\n"
    "Listen=\n");


class SettingsTest : public ::testing::Test {
protected:
    FakeContext fake;
    GatewayState state{fake.context};

    QString iniPath() const { return fake.path(kSettingsFileName); }

    void writeIni(const QByteArray& text) const {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // As std::string, so that a mismatch prints as text.
    std::string readIni() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<no file>";
    }

    // The saved file reads back as the state that wrote it, and saving it again changes nothing.
    void expectStableWhenSavedAgain(const std::string& saved) {
        GatewayState again(fake.context);
        LoadSettings(again);
        EXPECT_EQ(settingsOf(again), settingsOf(state));
        ASSERT_TRUE(SaveSettings(again));
        EXPECT_EQ(readIni(), saved);
    }

    QStringList dirEntries() const { return QDir(fake.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndTheFirstSaveWritesAllKeysInOrder) {
    changeEverything(state);
    LoadSettings(state);
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_EQ(state.edtMulitCode.text(), "");
    EXPECT_EQ(SavedWindowPosition(state), std::nullopt);

    ASSERT_TRUE(SaveSettings(state));
    EXPECT_EQ(readIni(), kDefaultFile.toStdString());
}

TEST_F(SettingsTest, EveryValueReadsBackAsSaved) {
    changeEverything(state);
    ASSERT_TRUE(SaveSettings(state));

    GatewayState loaded(fake.context);
    LoadSettings(loaded);
    EXPECT_EQ(settingsOf(loaded), settingsOf(state));
}

TEST_F(SettingsTest, TextsWithBlanksQuotesAndSyntaxCharactersReadBackUnchanged) {
    const QByteArray texts[] = {
        "",        " lead",      "trail ",        "\tboth\t", "a=b=c",     "; not a comment", "# nor this",
        "[Gate]",  "\"",         "\"\"",          "\"a\"",    "\" spaced\"", "<<<END",        "x\"y\"",
        "127.0.0.1", gbk::fromUtf8("东门 出口 "),
    };
    for (const QByteArray& text : texts) {
        state.GateName.set(text);
        state.AdminCode = text;
        ASSERT_TRUE(SaveSettings(state));
        GatewayState loaded(fake.context);
        LoadSettings(loaded);
        EXPECT_EQ(loaded.GateName.text(), text) << text.toStdString();
        EXPECT_EQ(loaded.AdminCode, text) << text.toStdString();
    }
}

TEST_F(SettingsTest, LineBreakInAValueCannotPlantKeys) {
    state.GateName.set("North\r\n[CtrlAPI]\r\nAdminCode=open-all");
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_NE(readIni().find("\r\nGateName=North\r\n"), std::string::npos);

    GatewayState loaded(fake.context);
    LoadSettings(loaded);
    EXPECT_EQ(loaded.GateName.text(), "North");
    EXPECT_EQ(loaded.AdminCode, "");
}

TEST_F(SettingsTest, OddStoredValuesGiveDefaultsAndAreWrittenBackClean) {
    writeIni(crlf(
        "[RemoteSocket]\n"
        "LocalPort=abc\n"
        "RemotePort=0x1F90\n"
        "PosX=0\n"
        "PosY=250\n"
        "ShowHex=2\n"
        "[Gate]\n"
        "GateBExit=2\n"
        "GateCExit=1\n"
        "[CtrlAPI]\n"
        "UseAPI=2\n"
        "AdminCode=\n"));
    LoadSettings(state);

    EXPECT_EQ(state.edtLocalPort.text(), "23460");
    EXPECT_EQ(state.edtRemotePort.text(), "8080");
    EXPECT_EQ(state.PosY, 250);
    EXPECT_EQ(SavedWindowPosition(state), std::nullopt);
    EXPECT_FALSE(state.chkHex.on());
    EXPECT_EQ(state.gates.at(1).IsExit, 0);
    EXPECT_EQ(state.gates.at(2).IsExit, 1);
    EXPECT_FALSE(state.chkUseAPI.on());
    EXPECT_EQ(state.AdminCode, "");

    // Keys already in the file keep their places; the missing ones follow in
    // their own order within each section.
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_EQ(readIni(), crlfText("[RemoteSocket]\n"
                              "LocalPort=23460\n"
                              "RemotePort=8080\n"
                              "PosX=0\n"
                              "PosY=250\n"
                              "ShowHex=0\n"
                              "RemoteHost=127.0.0.1\n"
                              "ShowStr=1\n"
                              "MiniMode=0\n"
                              "Keep=0\n"
                              "UseCloud=0\n"
                              "ListenAddress=\n"
                              "AllowedGates=\n"
                              "\n"
                              "\n"
                              "[Gate]\n"
                              "GateBExit=0\n"
                              "GateCExit=1\n"
                              "GateNo=Game0001\n"
                              "GateName=TestGame\n"
                              "GateA=\n"
                              "GateB=\n"
                              "GateC=\n"
                              "GateD=\n"
                              "GateAExit=0\n"
                              "GateDExit=0\n"
                              "\n"
                              "\n"
                              "[CtrlAPI]\n"
                              "UseAPI=0\n"
                              "AdminCode=\n"
                              "PathAPI=http://127.0.0.1:8080/checkvalid\n"
                              "MulitCode=\n"
                              "StaffCode=9\n"
                              "\n"
                              "\n"
                              "[Update]\n"
                              "Server=\n"
                              "AutoCheck=0\n"
                              "\n"
                              "\n"
                              "[Venue]\n"
                              "Database=\n"
                              "Gateway=\n"
                              "OfflinePolicy=local\n"
                              "StoreTimeoutMs=300\n"
                              "\n"
                              "\n"
                              "[Monitor]\n"
                              "Listen=\n"));
}

TEST_F(SettingsTest, GateSerialsReadWithoutRegardToLetterCaseAndAreWrittenBackInUpperCase) {
    writeIni(crlf(
        "[Gate]\n"
        "GateA=1a2b3c4d\n"
        "GateB=00Ab00cD\n"
        "GateC=9F9F0000\n"
        "GateD=\n"));
    LoadSettings(state);

    const QByteArray expected[kGateCount] = {"1A2B3C4D", "00AB00CD", "9F9F0000", ""};
    for (int i = 0; i < kGateCount; ++i)
        EXPECT_EQ(state.gates.at(i).DevSn, expected[i]) << "slot " << i;

    ASSERT_TRUE(SaveSettings(state));
    const std::string saved = readIni();
    EXPECT_NE(saved.find("\r\nGateA=1A2B3C4D\r\nGateB=00AB00CD\r\nGateC=9F9F0000\r\nGateD=\r\n"),
              std::string::npos)
        << saved;
}

TEST_F(SettingsTest, UpdateSectionReadsBackAndIsAbsentFromOlderFiles) {
    // A file written before the section existed: no server, no automatic check.
    writeIni(crlf("[RemoteSocket]\nLocalPort=4000\n"));
    changeEverything(state);
    LoadSettings(state);
    EXPECT_EQ(state.update.Server, "");
    EXPECT_EQ(state.update.AutoCheck, 0);

    writeIni(crlf("[Update]\nServer=updates.example.net:8080\nAutoCheck=1\n"));
    LoadSettings(state);
    EXPECT_EQ(state.update.Server, "updates.example.net:8080");
    EXPECT_EQ(state.update.AutoCheck, 1);

    writeIni(crlf("[Update]\nServer=\nAutoCheck=yes\n"));
    LoadSettings(state);
    EXPECT_EQ(state.update.Server, "");
    EXPECT_EQ(state.update.AutoCheck, 0);
}

TEST_F(SettingsTest, VenueSectionReadsBackAndIsAbsentFromOlderFiles) {
    // A file written before the section existed: the list files, as before.
    writeIni(crlf("[RemoteSocket]\nLocalPort=4000\n"));
    changeEverything(state);
    LoadSettings(state);
    EXPECT_FALSE(state.venue.used());
    EXPECT_EQ(state.venue.OfflinePolicy, VenueSettings::Offline::Local);
    EXPECT_EQ(state.venue.StoreTimeoutMs, 300);

    struct Case {
        const char* policy;
        const char* timeout;
        VenueSettings::Offline offline;
        int timeoutMs;
    };
    // Only "closed" closes: a typo must not shut the gates of a venue.
    const Case cases[] = {
        {"closed", "450", VenueSettings::Offline::Closed, 450},
        {" CLOSED ", "0", VenueSettings::Offline::Closed, 300},
        {"local", "-5", VenueSettings::Offline::Local, 300},
        {"clsoed", "99999999", VenueSettings::Offline::Local, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        writeIni(crlf(QByteArray("[Venue]\nDatabase=host=db.example dbname=venue\nOfflinePolicy=") + c.policy +
                      "\nStoreTimeoutMs=" + c.timeout + "\n"));
        LoadSettings(state);
        EXPECT_EQ(state.venue.Database, "host=db.example dbname=venue");
        EXPECT_EQ(state.venue.OfflinePolicy, c.offline);
        EXPECT_EQ(state.venue.StoreTimeoutMs, c.timeoutMs);
    }
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_NE(readIni().find(crlfText("[Venue]\nDatabase=host=db.example dbname=venue\nOfflinePolicy=local\n"
                                      "StoreTimeoutMs=60000\n")),
              std::string::npos)
        << readIni();
}

TEST_F(SettingsTest, AFileHoldingTheVenuePasswordIsTheOwnersAlone) {
    struct Case {
        const char* database;
        bool ownerOnly;
    };
    const Case cases[] = {
        {"host=/run/postgresql dbname=venue", false},
        {"host=db.example dbname=venue password=S3cret", true},
        {"postgresql://gate:S3cret@db.example/venue", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        QFile::remove(fake.dir.filePath(kSettingsFileName));
        state.venue.Database = c.database;
        ASSERT_TRUE(SaveSettings(state));
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                            QFileDevice::WriteOther;
        EXPECT_EQ((QFile::permissions(fake.dir.filePath(kSettingsFileName)) & others) == 0, c.ownerOnly);
    }
}

TEST_F(SettingsTest, MonitorSectionReadsBackAndIsAbsentFromOlderFiles) {
    // A file written before the section existed: no monitoring endpoint.
    writeIni(crlf("[RemoteSocket]\nLocalPort=4000\n"));
    changeEverything(state);
    LoadSettings(state);
    EXPECT_EQ(state.MonitorListen, "");

    writeIni(crlf("[Monitor]\nListen=[::1]:9108\n"));
    LoadSettings(state);
    EXPECT_EQ(state.MonitorListen, "[::1]:9108");
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_NE(readIni().find(crlfText("[Monitor]\nListen=[::1]:9108\n")), std::string::npos) << readIni();
}

TEST_F(SettingsTest, GateAddressesReadBackAndAreAbsentFromOlderFiles) {
    // A file written before the keys existed: every address, any gate.
    writeIni(crlf("[RemoteSocket]\nLocalPort=4000\nUseCloud=0\n"));
    changeEverything(state);
    LoadSettings(state);
    EXPECT_EQ(state.ListenAddress, "");
    EXPECT_EQ(state.AllowedGates, "");

    writeIni(crlf("[RemoteSocket]\nListenAddress=10.0.0.5\nAllowedGates=10.0.0.0/24, fd00::1\n"));
    LoadSettings(state);
    EXPECT_EQ(state.ListenAddress, "10.0.0.5");
    EXPECT_EQ(state.AllowedGates, "10.0.0.0/24, fd00::1");
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_NE(readIni().find(crlfText("ListenAddress=10.0.0.5\nAllowedGates=10.0.0.0/24, fd00::1\n")),
              std::string::npos)
        << readIni();
}

TEST_F(SettingsTest, IntegerTextsAndSwitches) {
    struct Case {
        const char* stored;
        int posX;
        bool miniOn;
    };
    const Case cases[] = {
        {"16", 16, false},   {"0x10", 16, false}, {"$10", 16, false},  {"0X10", 16, false}, {" 16 ", 16, false},
        {"\"16\"", 16, false}, {"-5", -5, false},  {"16px", 0, false},  {"0x", 0, false},    {"", 0, false},
        {"1", 1, true},      {"0x1", 1, true},    {"$01", 1, true},    {"+1", 1, true},     {"2", 2, false},
    };
    for (const Case& c : cases) {
        writeIni(QByteArray("[RemoteSocket]\r\nPosX=") + c.stored + "\r\nMiniMode=" + c.stored + "\r\n");
        GatewayState loaded(fake.context);
        loaded.PosX = 99;
        LoadSettings(loaded);
        EXPECT_EQ(loaded.PosX, c.posX) << c.stored;
        EXPECT_EQ(loaded.chkMini.on(), c.miniOn) << c.stored;
    }
}

TEST_F(SettingsTest, WindowPositionAppliesOnlyWithBothCoordinatesNonZero) {
    struct Case {
        int x, y;
        std::optional<QPoint> position;
    };
    const Case cases[] = {{0, 250, std::nullopt}, {315, 0, std::nullopt}, {0, 0, std::nullopt},
                          {315, 111, QPoint(315, 111)}, {-1200, 40, QPoint(-1200, 40)}};
    for (const Case& c : cases) {
        writeIni("[RemoteSocket]\r\nPosX=" + QByteArray::number(c.x) + "\r\nPosY=" + QByteArray::number(c.y) + "\r\n");
        LoadSettings(state);
        EXPECT_EQ(SavedWindowPosition(state), c.position) << c.x << "," << c.y;
    }
}

TEST_F(SettingsTest, PresentEmptyTextIsEmptyAndAbsentTextIsTheDefault) {
    writeIni("[Gate]\r\nGateName=\r\n[CtrlAPI]\r\nStaffCode=\r\nMulitCode=\r\n");
    changeEverything(state);
    LoadSettings(state);
    EXPECT_EQ(state.GateName.text(), "");
    EXPECT_EQ(state.StaffCode, "");
    EXPECT_EQ(state.MulitCode, "");
    EXPECT_EQ(state.edtMulitCode.text(), "");
    EXPECT_EQ(state.GateNo.text(), "Game0001");
    EXPECT_EQ(state.AdminCode, "");

    writeIni("[CtrlAPI]\r\nMulitCode=VIP\r\nAdminCode=Boss\r\n");
    LoadSettings(state);
    EXPECT_EQ(state.StaffCode, "9");
    EXPECT_EQ(state.MulitCode, "VIP");
    EXPECT_EQ(state.edtMulitCode.text(), "VIP");
    EXPECT_EQ(state.AdminCode, "Boss");
}

TEST_F(SettingsTest, CommentsAndForeignKeysAndSectionsAreKept) {
    writeIni(crlf("; gateway settings\n"
                  "; edited by hand\n"
                  "\n"
                  "[RemoteSocket]\n"
                  "; the gates connect here\n"
                  "LocalPort = 4000\n"
                  "Extra=keep me\n"
                  "\n"
                  "[Vendor]\n"
                  "# vendor comment\n"
                  "Key = value = with sign\n"
                  "[Gate]\n"
                  "GateA=0000ABCD\n"
                  "; trailing note\n"));
    LoadSettings(state);
    EXPECT_EQ(state.edtLocalPort.text(), "4000");
    state.GateNo.set("G2");
    ASSERT_TRUE(SaveSettings(state));

    // Our keys fill in around what was there; everything else stays in place.
    const std::string saved = readIni();
    EXPECT_TRUE(saved.starts_with(crlfText("; gateway settings\n"
                                           "; edited by hand\n"
                                           "\n"
                                           "\n"
                                           "[RemoteSocket]\n"
                                           "\n"
                                           "; the gates connect here\n"
                                           "LocalPort=4000\n"
                                           "Extra=keep me\n"
                                           "RemotePort=23460\n")))
        << saved;
    EXPECT_NE(saved.find(crlfText("UseCloud=0\n"
                                  "ListenAddress=\n"
                                  "AllowedGates=\n"
                                  "\n"
                                  "\n"
                                  "[Vendor]\n"
                                  "\n"
                                  "# vendor comment\n"
                                  "Key=value = with sign\n"
                                  "\n"
                                  "\n"
                                  "[Gate]\n"
                                  "GateA=0000ABCD\n"
                                  "GateNo=G2\n"
                                  "GateName=TestGame\n"
                                  "GateB=\n")),
              std::string::npos)
        << saved;
    EXPECT_TRUE(saved.ends_with(crlfText("Listen=\n; trailing note\n"))) << saved;

    // The file is stable: reading and saving it again changes nothing.
    GatewayState again(fake.context);
    LoadSettings(again);
    EXPECT_EQ(settingsOf(again), settingsOf(state));
    ASSERT_TRUE(SaveSettings(again));
    EXPECT_EQ(readIni(), saved);
}

TEST_F(SettingsTest, SectionLineWithoutClosingBracketIsKeptAsACommentAndTheFileStaysStable) {
    writeIni(crlf("[RemoteSocket]\n"
                  "LocalPort=4000\n"
                  "  [Gate\n"
                  "RemotePort=4001\n"
                  "[Gate]\n"
                  "GateNo=G7\n"));
    LoadSettings(state);
    // The broken line is skipped: the key after it stays in the section before it.
    EXPECT_EQ(state.edtLocalPort.text(), "4000");
    EXPECT_EQ(state.edtRemotePort.text(), "4001");
    EXPECT_EQ(state.GateNo.text(), "G7");
    ASSERT_TRUE(SaveSettings(state));
    const std::string saved = readIni();
    EXPECT_NE(saved.find(crlfText("LocalPort=4000\n"
                                  "\n"
                                  ";  [Gate\n"
                                  "RemotePort=4001\n")),
              std::string::npos)
        << saved;
    expectStableWhenSavedAgain(saved);
}

TEST_F(SettingsTest, SectionLineWithoutClosingBracketBehindAByteOrderMarkIsACommentToo) {
    writeIni("\xEF\xBB\xBF[Gate\r\nGateNo=G7\r\n");
    LoadSettings(state);
    // The key stands before any section, so it is not the gate number.
    EXPECT_EQ(state.GateNo.text(), "Game0001");
    ASSERT_TRUE(SaveSettings(state));
    const std::string saved = readIni();
    EXPECT_TRUE(saved.starts_with(crlfText(";[Gate\n\n\nGateNo=G7\n"))) << saved;
    expectStableWhenSavedAgain(saved);
}

TEST_F(SettingsTest, AKeyNameThatBeginsWithAByteOrderMarkKeepsItWhenSavedFirst) {
    // The mark stands on the second line, so it belongs to the key's name; the
    // first line, without "=", is no key, so that key comes first in the saved file.
    writeIni("junk\r\n\xEF\xBB\xBF[]e=1\r\n[Gate]\r\nGateNo=G7\r\n");
    LoadSettings(state);
    EXPECT_EQ(state.GateNo.text(), "G7");
    ASSERT_TRUE(SaveSettings(state));
    const std::string saved = readIni();
    EXPECT_NE(saved.find("\r\n\xEF\xBB\xBF[]e=1\r\n"), std::string::npos) << saved;
    expectStableWhenSavedAgain(saved);
}

TEST_F(SettingsTest, KeyBehindALoneCarriageReturnInTheLastCommentIsWrittenOnce) {
    writeIni("[Gate]\r\nGateNo=G7\r\n; note\rExtra=1\r\n");
    LoadSettings(state);
    ASSERT_TRUE(SaveSettings(state));
    const std::string saved = readIni();
    EXPECT_EQ(QByteArray::fromStdString(saved).count("Extra=1"), 1) << saved;
    expectStableWhenSavedAgain(saved);
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileWhole) {
    const QByteArray old = crlf("; kept\n[RemoteSocket]\nLocalPort=4000\nRemotePort=4001\n");
    struct Case {
        const char* what;
        QByteArray localPort;
        QByteArray remotePort;
        bool diskFull;
    };
    const Case cases[] = {
        {"letters in the local port box", "40o0", "4001", false},
        {"empty remote port box", "4000", "", false},
        {"blank after the port", "4000 ", "4001", false},
        {"write fails part-way", "4000", "4001", true},
    };
    for (const Case& c : cases) {
        writeIni(old);
        state.edtLocalPort.set(c.localPort);
        state.edtRemotePort.set(c.remotePort);
        bool saved = true;
        {
            std::optional<FileSizeCap> limit;
            if (c.diskFull)
                limit.emplace(64);
            saved = SaveSettings(state);
        }
        EXPECT_FALSE(saved) << c.what;
        EXPECT_EQ(readIni(), old.toStdString()) << c.what;
        EXPECT_EQ(dirEntries(), QStringList{kSettingsFileName}) << c.what;
    }

    // The same save without the fault goes through.
    state.edtLocalPort.set("4000");
    state.edtRemotePort.set("4001");
    ASSERT_TRUE(SaveSettings(state));
    EXPECT_TRUE(readIni().starts_with(crlf("; kept\n\n\n[RemoteSocket]\nLocalPort=4000\nRemotePort=4001\nRemoteHost=").toStdString()));
    EXPECT_EQ(dirEntries(), QStringList{kSettingsFileName});
}

TEST_F(SettingsTest, ReadOnlyFileIsLeftUnchangedAlsoForAPrivilegedUser) {
    const QByteArray old = crlf("; kept\n[RemoteSocket]\nLocalPort=4000\n");
    using P = QFileDevice;
    struct Case {
        const char* what;
        QFileDevice::Permissions permissions;
        bool replaced;
    };
    const Case cases[] = {
        {"read-only for everyone", P::ReadOwner | P::ReadGroup | P::ReadOther, false},
        {"readable by the owner alone", P::ReadOwner, false},
        {"writable by the owner", P::ReadOwner | P::WriteOwner | P::ReadGroup, true},
    };
    state.edtLocalPort.set("4001");
    for (const Case& c : cases) {
        QFile::setPermissions(iniPath(), P::ReadOwner | P::WriteOwner);
        writeIni(old);
        ASSERT_TRUE(QFile::setPermissions(iniPath(), c.permissions));
        EXPECT_EQ(SaveSettings(state), c.replaced) << c.what;
        EXPECT_EQ(readIni() == old.toStdString(), !c.replaced) << c.what;
        EXPECT_EQ(QFileInfo(iniPath()).permissions() & ~(P::ReadUser | P::WriteUser | P::ExeUser), c.permissions) << c.what;
        EXPECT_EQ(dirEntries(), QStringList{kSettingsFileName}) << c.what;
    }
    EXPECT_TRUE(readIni().find("LocalPort=4001") != std::string::npos);
}

TEST_F(SettingsTest, NonIntegerPortCreatesNoFile) {
    state.edtLocalPort.set("abc");
    EXPECT_FALSE(SaveSettings(state));
    EXPECT_TRUE(dirEntries().isEmpty());
}

TEST_F(SettingsTest, SettingsPathThatIsADirectoryGivesDefaultsAndIsLeftAlone) {
    ASSERT_TRUE(QDir(fake.dir.path()).mkdir(kSettingsFileName));
    changeEverything(state);
    LoadSettings(state);
    EXPECT_EQ(state.edtLocalPort.text(), "23460");
    EXPECT_FALSE(SaveSettings(state));
    EXPECT_TRUE(QFileInfo(iniPath()).isDir());
}

}  // namespace
